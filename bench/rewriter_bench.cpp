// How fast the rewriter alone turns text over, without any file I/O, beside
// memchr over the same text for scale.
//
// The text is made here, in the style of tools/make_pack.py: the same line
// recipes, the same share of lines that fire a rule or nearly do, drawn
// from a fixed seed so that every run sees the same bytes. Each buffer is
// 32 MB, well past the caches, and is fed in the 512 KB pieces a conversion
// run reads. The sink only counts what it gets: the figures are the
// rewriter's own, not a copy's.
//
// The "crlf_out" cases write Windows line ends, as the .exe does; the
// others write the line feeds of the Linux build.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "conversion/conversion_run.h"
#include "conversion/rewriter.h"
#include "conversion/shader_list.h"

namespace {

const std::size_t kTextSize = 32u << 20;

// splitmix64: tiny, and the same numbers on every compiler and library,
// which std::uniform_int_distribution does not promise.
class Random {
 public:
  explicit Random(std::uint64_t seed) : state_(seed) {}
  std::uint64_t next() {
    std::uint64_t z = (state_ += 0x9e3779b97f4a7c15ULL);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
    return z ^ (z >> 31);
  }
  // In [0, n).
  std::size_t below(std::size_t n) {
    return static_cast<std::size_t>(next() % n);
  }
  // In [low, high].
  std::size_t between(std::size_t low, std::size_t high) {
    return low + below(high - low + 1);
  }
  double unit() { return static_cast<double>(next() >> 11) * 0x1.0p-53; }
  template <typename T, std::size_t N>
  const T& pick(const T (&items)[N]) {
    return items[below(N)];
  }

 private:
  std::uint64_t state_;
};

// The lines that fire the rules, and their near misses, as make_pack.py
// writes them.
const char kVersion[] = "#version 120";
const char kPosition[] =
    "\tgl_Position = gl_ProjectionMatrix * gl_ModelViewMatrix * gl_Vertex;";
const char kWorldPosition[] = "\tvec4 worldposition = vec4(0.0f);";
const char kCurrentDecl[] =
    "\tvec3 currentPosition = "
    "convertCameraSpaceToScreenSpace(cameraSpaceVectorPosition);";
const char kCurrentAssign[] =
    "\t\tcurrentPosition = "
    "convertCameraSpaceToScreenSpace(cameraSpaceVectorPosition);";
const char kCloudPlane[] = "void CloudPlane(inout SurfaceStruct surface)";
const char kFakeSky[] =
    "vec4 \tComputeFakeSkyReflection(in SurfaceStruct surface) {";
const char kWorldVector[] =
    "\tvec4 worldVector = gbufferModelViewInverse * "
    "(-GetViewSpacePosition(texcoord.st));";
const char kViewSpace[] =
    "\tsurface.viewSpacePosition = GetViewSpacePosition(texcoord.st);";
const char* const kNearMisses[] = {
    "\tgl_Position=ftransform();",
    "\tgl_Position += vec4(0.0);",
    "vec4 ComputeFakeSkyReflection(in SurfaceStruct surface) {",
    "\tvec4 worldposition = vec4(0.0);",
    "void CloudPlane(in SurfaceStruct surface)",
};

const char* const kIdents[] = {
    "color",     "normal",    "texcoord", "lmcoord",    "viewPos",
    "worldPos",  "fogFactor", "depth",    "sunlight",   "skylight",
    "albedo",    "specular",  "shadowPos", "reflection", "noise",
    "wave",      "cloudDensity"};
const char* const kTypes[] = {"float", "vec2", "vec3", "vec4"};
const char* const kFuncs[] = {
    "texture2D(gcolor, texcoord.st)",
    "normalize(normal)",
    "mix(color, fogColor, fogFactor)",
    "dot(normal, sunVector)",
    "pow(skylight, 2.2)",
    "clamp(depth, 0.0, 1.0)",
    "gbufferProjectionInverse * vec4(texcoord.st, depth, 1.0)",
    "texture2D(gdepthtex, texcoord.st).x"};

std::string fixed(double value, int digits) {
  char text[32];
  std::snprintf(text, sizeof text, "%.*f", digits, value);
  return text;
}

// Ordinary statements; most lines are drawn from these.
std::vector<std::string> fillerPool(Random& random, std::size_t count) {
  std::vector<std::string> pool;
  for (std::size_t i = 0; i < count; ++i) {
    // Drawn one by one: the order of draws must not depend on the compiler.
    const std::size_t kind = random.below(6);
    const std::string a = random.pick(kIdents);
    const std::string b = random.pick(kIdents);
    const std::size_t n = random.below(100000);
    const double x = static_cast<double>(n);
    switch (kind) {
      case 0: {
        const std::string type = random.pick(kTypes);
        const std::string func = random.pick(kFuncs);
        pool.push_back("\t" + type + " " + a + std::to_string(n) + " = " +
                       func + ";");
        break;
      }
      case 1:
        pool.push_back("\t" + a + " = " + b + " * " + fixed(x / 1000.0, 3) +
                       ";");
        break;
      case 2:
        pool.push_back("\t// " + a + " adjusted for " + b + ", step " +
                       std::to_string(n));
        break;
      case 3:
        pool.push_back("\tif (" + a + ".x > " + fixed(x / 100000.0, 5) +
                       ") " + b + " += " + a + ";");
        break;
      case 4:
        pool.push_back("");
        break;
      default:
        pool.push_back("\t\t" + a + std::to_string(n) + ".rgb *= vec3(" +
                       fixed(random.unit(), 4) + ");");
        break;
    }
  }
  return pool;
}

// Collects lines until the text has reached its size.
class Writer {
 public:
  Writer(Random& random, const std::vector<std::string>& pool,
         std::size_t crlfEvery)
      : random_(random), pool_(pool), crlfEvery_(crlfEvery) {
    text_.reserve(kTextSize + 4096);
  }

  bool full() const { return text_.size() >= kTextSize; }
  std::size_t count() const { return count_; }

  void line(const std::string& text) {
    ++count_;
    text_ += text;
    text_ += crlfEvery_ != 0 && count_ % crlfEvery_ == 0 ? "\r\n" : "\n";
  }

  void filler(std::size_t low, std::size_t high) {
    for (std::size_t n = random_.between(low, high); n > 0; --n)
      line(pool_[random_.below(pool_.size())]);
  }

  std::string take() { return std::move(text_); }

 private:
  Random& random_;
  const std::vector<std::string>& pool_;
  const std::size_t crlfEvery_;
  std::string text_;
  std::size_t count_ = 0;
};

std::string vertexText(Random& random, const std::vector<std::string>& pool) {
  Writer w(random, pool, 0);
  w.line(kVersion);
  w.line("varying vec4 texcoord;");
  while (!w.full()) {
    w.line("void stage" + std::to_string(w.count()) + "() {");
    w.filler(3, 40);
    w.line(kPosition);
    w.filler(0, 10);
    if (random.unit() < 0.2)
      w.line(random.pick(kNearMisses));
    // Only the first version line of a file gets the uniforms.
    if (random.unit() < 0.05)
      w.line(kVersion);
    w.line("}");
  }
  return w.take();
}

std::string compositeText(Random& random,
                          const std::vector<std::string>& pool) {
  Writer w(random, pool, 97);
  w.line(kVersion);
  const char* const composite1Lines[] = {kCurrentDecl, kWorldVector,
                                         kViewSpace, kFakeSky};
  while (!w.full()) {
    w.line("vec4 deferred" + std::to_string(w.count()) +
           "(in SurfaceStruct surface) {");
    w.filler(5, 40);
    w.line(kWorldPosition);
    w.filler(0, 20);
    // composite1's patterns, which must not fire here.
    w.line(random.pick(composite1Lines));
    w.filler(0, 5);
    if (random.unit() < 0.3)
      w.line(kPosition);
    w.line("}");
  }
  return w.take();
}

std::string composite1Text(Random& random,
                           const std::vector<std::string>& pool) {
  Writer w(random, pool, 0);
  w.line(kVersion);
  const char* const lastLines[] = {kWorldPosition, kPosition, kNearMisses[0],
                                   kNearMisses[1], kNearMisses[2],
                                   kNearMisses[3], kNearMisses[4]};
  while (!w.full()) {
    w.line(kCloudPlane);
    w.line("{");
    w.line("\t//Initialize view ray");
    w.filler(2, 20);
    w.line(kWorldVector);
    w.filler(2, 30);
    w.line("}");
    w.line(kFakeSky);
    w.line("\tvec4 dropped = vec4(0.0);");
    w.filler(2, 20);
    w.line(kViewSpace);
    w.filler(2, 30);
    w.line(kCurrentDecl);
    w.filler(1, 10);
    w.line(kCurrentAssign);
    w.filler(1, 10);
    w.line(random.pick(lastLines));
    w.line("}");
  }
  return w.take();
}

struct Texts {
  std::string vertex, composite, composite1;
};

const Texts& texts() {
  static const Texts made = [] {
    Random random(1);
    const std::vector<std::string> pool = fillerPool(random, 4096);
    Texts t;
    t.vertex = vertexText(random, pool);
    t.composite = compositeText(random, pool);
    t.composite1 = composite1Text(random, pool);
    return t;
  }();
  return made;
}

class CountingSink : public TextSink {
 public:
  bool write(const char*, std::size_t size) override {
    bytes_ += size;
    return true;
  }
  std::size_t bytes() const { return bytes_; }

 private:
  std::size_t bytes_ = 0;
};

void rewrite(benchmark::State& state, const std::string* text,
             ShaderKind kind, const char* lineEnd) {
  // One output buffer for every pass, as a run keeps one for all its files.
  std::string output;
  for (auto _ : state) {
    CountingSink sink;
    Rewriter rewriter(kind, lineEnd, sink, &output);
    for (std::size_t at = 0; at < text->size(); at += kReadPiece) {
      const std::size_t size = std::min(kReadPiece, text->size() - at);
      if (!rewriter.feed(text->data() + at, size))
        state.SkipWithError("the sink failed");
    }
    if (!rewriter.finish())
      state.SkipWithError("the sink failed");
    benchmark::DoNotOptimize(sink.bytes());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(text->size()));
}

// A byte the text never holds, so that every byte is looked at.
void scan(benchmark::State& state, const std::string* text) {
  for (auto _ : state) {
    for (std::size_t at = 0; at < text->size(); at += kReadPiece) {
      const std::size_t size = std::min(kReadPiece, text->size() - at);
      benchmark::DoNotOptimize(std::memchr(text->data() + at, '\x01', size));
    }
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(text->size()));
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv))
    return 1;
  const Texts& t = texts();
  struct Case {
    const char* name;
    const std::string* text;
    ShaderKind kind;
  };
  const Case cases[] = {
      {"vertex", &t.vertex, ShaderKind::Vertex},
      {"composite", &t.composite, ShaderKind::Composite},
      {"composite1", &t.composite1, ShaderKind::Composite1},
  };
  benchmark::RegisterBenchmark("memchr/vertex", scan, &t.vertex)
      ->Unit(benchmark::kMillisecond);
  for (const Case& c : cases)
    benchmark::RegisterBenchmark(
        (std::string("rewriter/") + c.name).c_str(), rewrite, c.text, c.kind,
        "\n")
        ->Unit(benchmark::kMillisecond);
  for (const Case& c : cases)
    benchmark::RegisterBenchmark(
        (std::string("rewriter/") + c.name + "/crlf_out").c_str(), rewrite,
        c.text, c.kind, "\r\n")
        ->Unit(benchmark::kMillisecond);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
