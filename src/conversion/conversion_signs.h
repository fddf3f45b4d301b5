// Whether a text holds a conversion already, told as it streams by: one of
// its lines, without its LF or CR LF, is the conversion line, or one of the
// four stereo uniform declarations that a conversion inserts. The pack's
// own shaders declare none of them, so a file that does was converted, and
// converting it again would declare them twice, which no GLSL compiler
// takes. (A first line that merely holds the conversion line is the
// runner's own test, made before the text is read through.)
#ifndef DUOPTIX_CONVERSION_CONVERSION_SIGNS_H_
#define DUOPTIX_CONVERSION_CONVERSION_SIGNS_H_

#include <cstddef>
#include <string>
#include <string_view>

// The lines that show a conversion, by their whole text.
bool isConversionSign(std::string_view line);

class ConversionSigns {
 public:
  ConversionSigns();

  // The next piece of the text, which may end in the middle of a line.
  void feed(const char* data, std::size_t size);
  // The text has ended: a last line without a line end counts too.
  void finish();

  bool found() const { return found_; }

 private:
  void search(const char* begin, const char* end, bool atEnd);

  // The text's last bytes, enough to hold a sign line with its line end
  // and the line feed before it, so that a line cut by a piece's end is
  // seen whole with the next piece; at the start, a line feed stands for
  // the start of the text.
  std::string tail_;
  bool found_ = false;
};

#endif  // DUOPTIX_CONVERSION_CONVERSION_SIGNS_H_
