// Java's side of the zip interop test, run as a single-file program.
//
//   java ZipCheck.java write OUT SOURCE   an archive by ZipOutputStream,
//                                         which writes data descriptors
//   java ZipCheck.java check COPY SOURCE  COPY opens, and every entry reads
//                                         back whole and right, through
//                                         ZipFile, the zip file system and
//                                         ZipInputStream
import java.io.IOException;
import java.io.InputStream;
import java.nio.file.FileSystem;
import java.nio.file.FileSystems;
import java.nio.file.Files;
import java.nio.file.Path;
import java.nio.file.Paths;
import java.util.Arrays;
import java.util.Enumeration;
import java.util.HashMap;
import java.util.Locale;
import java.util.Map;
import java.util.stream.Collectors;
import java.util.stream.Stream;
import java.util.zip.CRC32;
import java.util.zip.ZipEntry;
import java.util.zip.ZipFile;
import java.util.zip.ZipInputStream;
import java.util.zip.ZipOutputStream;

public class ZipCheck {
  static Map<String, byte[]> filesOf(Path source) throws IOException {
    Map<String, byte[]> files = new HashMap<>();
    try (Stream<Path> walk = Files.walk(source)) {
      for (Path path : walk.filter(Files::isRegularFile).collect(Collectors.toList())) {
        files.put(source.relativize(path).toString().replace('\\', '/'), Files.readAllBytes(path));
      }
    }
    return files;
  }

  static void fail(String message) {
    System.err.println(message);
    System.exit(1);
  }

  static void expect(String how, String name, byte[] data, Map<String, byte[]> files) {
    if (name.endsWith("/")) {
      if (data.length != 0) fail(how + ": folder " + name + " holds data");
      return;
    }
    byte[] want = files.get(name);
    if (want == null) fail(how + ": unexpected entry " + name);
    if (name.endsWith(".txt")) {
      want = new String(want, java.nio.charset.StandardCharsets.ISO_8859_1)
          .toUpperCase(Locale.ROOT).getBytes(java.nio.charset.StandardCharsets.ISO_8859_1);
    }
    if (!Arrays.equals(data, want)) fail(how + ": " + name + " has other contents");
  }

  static void write(Path out, Path source) throws IOException {
    Map<String, byte[]> files = filesOf(source);
    try (ZipOutputStream zip = new ZipOutputStream(Files.newOutputStream(out))) {
      zip.setComment("made by java");
      for (String name : files.keySet().stream().sorted().collect(Collectors.toList())) {
        zip.putNextEntry(new ZipEntry(name));
        zip.write(files.get(name));
        zip.closeEntry();
      }
    }
  }

  static int u16(byte[] b, int at) {
    return (b[at] & 0xFF) | (b[at + 1] & 0xFF) << 8;
  }

  static long u32(byte[] b, int at) {
    return u16(b, at) | (long) u16(b, at + 2) << 16;
  }

  static long u64(byte[] b, int at) {
    return u32(b, at) | u32(b, at + 4) << 32;
  }

  // What newer JDKs than this one insist on: every extra block fits its
  // record, and a zip64 block holds exactly the fields whose fixed field
  // holds 0xFFFFFFFF (0xFFFF for the disk).
  static void checkZip64Blocks(Path copy) throws IOException {
    byte[] zip = Files.readAllBytes(copy);
    int end = zip.length - 22;
    while (end >= 0 && u32(zip, end) != 0x06054b50L) --end;
    if (end < 0) fail("no end record");
    long offset = u32(zip, end + 16);
    long count = u16(zip, end + 10);
    if (end >= 20 && u32(zip, end - 20) == 0x07064b50L) {
      int record = (int) u64(zip, end - 20 + 8);
      count = u64(zip, record + 32);
      offset = u64(zip, record + 48);
    }
    int at = (int) offset;
    for (long i = 0; i < count; ++i) {
      if (u32(zip, at) != 0x02014b50L) fail("central record " + i + " out of place");
      int expected = (u32(zip, at + 20) == 0xFFFFFFFFL ? 8 : 0)
          + (u32(zip, at + 24) == 0xFFFFFFFFL ? 8 : 0)
          + (u32(zip, at + 42) == 0xFFFFFFFFL ? 8 : 0)
          + (u16(zip, at + 34) == 0xFFFF ? 4 : 0);
      int name = u16(zip, at + 28);
      int extra = u16(zip, at + 30);
      int block = at + 46 + name;
      int extraEnd = block + extra;
      boolean found = false;
      while (block + 4 <= extraEnd) {
        int size = u16(zip, block + 2);
        if (block + 4 + size > extraEnd) fail("entry " + i + ": an extra block runs over");
        if (u16(zip, block) == 1) {
          if (size != expected) {
            fail("entry " + i + ": zip64 block of " + size + " bytes, fields need " + expected);
          }
          found = true;
        }
        block += 4 + size;
      }
      if (!found && expected != 0) fail("entry " + i + ": zip64 fields without a block");
      at = extraEnd + u16(zip, at + 32);
    }
  }

  static void check(Path copy, Path source) throws IOException {
    checkZip64Blocks(copy);
    Map<String, byte[]> files = filesOf(source);
    int count = 0;
    try (ZipFile zip = new ZipFile(copy.toFile())) {
      Enumeration<? extends ZipEntry> entries = zip.entries();
      while (entries.hasMoreElements()) {
        ZipEntry entry = entries.nextElement();
        byte[] data;
        try (InputStream in = zip.getInputStream(entry)) {
          data = in.readAllBytes();
        }
        CRC32 crc = new CRC32();
        crc.update(data);
        if (crc.getValue() != entry.getCrc()) fail("ZipFile: bad CRC in " + entry.getName());
        if (data.length != entry.getSize()) fail("ZipFile: bad size of " + entry.getName());
        expect("ZipFile", entry.getName(), data, files);
        ++count;
      }
    }
    try (FileSystem zipfs = FileSystems.newFileSystem(copy)) {
      int seen = 0;
      try (Stream<Path> walk = Files.walk(zipfs.getPath("/"))) {
        for (Path path : walk.filter(Files::isRegularFile).collect(Collectors.toList())) {
          expect("zipfs", path.toString().substring(1), Files.readAllBytes(path), files);
          ++seen;
        }
      }
      if (seen != files.size()) fail("zipfs: " + seen + " files, expected " + files.size());
    }
    // Streaming: trusts the local headers, and checks each CRC itself.
    int streamed = 0;
    try (ZipInputStream zip = new ZipInputStream(Files.newInputStream(copy))) {
      for (ZipEntry entry; (entry = zip.getNextEntry()) != null; ) {
        expect("ZipInputStream", entry.getName(), zip.readAllBytes(), files);
        ++streamed;
      }
    }
    if (streamed != count) fail("ZipInputStream: " + streamed + " entries, ZipFile " + count);
  }

  public static void main(String[] args) throws IOException {
    if (args.length != 3) fail("usage: ZipCheck write|check ZIP SOURCE");
    if (args[0].equals("write")) {
      write(Paths.get(args[1]), Paths.get(args[2]));
    } else {
      check(Paths.get(args[1]), Paths.get(args[2]));
    }
  }
}
