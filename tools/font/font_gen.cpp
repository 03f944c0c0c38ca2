// font_gen <font8x16.txt> <output.cpp>
//
// Turns the drawn font into the Font8x16 table. The drawing is checked strictly before anything
// is written, because the intro trusts the table blindly: the scroller shows rows 0..13 of every
// glyph, the text screen all 16, and a stray row or a glyph out of order would only show up as
// garbage on screen. Every fault is reported as file:line.
#include <array>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

namespace {

constexpr int kGlyphCount = 256;
constexpr int kRowsPerGlyph = 16;
constexpr int kColumns = 8;
// The scroller draws only rows 0..13, and the text screen shows the glyph in a 16-row cell:
// rows 14 and 15 must be empty so that neither shows a pixel the other does not.
constexpr int kFirstEmptyRow = 14;

// The one glyph whose shape is fixed from outside: it sets the style of the whole font.
constexpr int kLetterA = 0x41;
constexpr std::array<uint8_t, kRowsPerGlyph> kLetterARows = {
    0x3C, 0x7E, 0xE7, 0xE7, 0xE7, 0xFF, 0xFF, 0xE7, 0xE7, 0xE7, 0xE7, 0xE7, 0x00, 0x00, 0x00, 0x00,
};

struct Glyph {
  std::array<uint8_t, kRowsPerGlyph> rows{};
  std::string name;
};

class Parser {
 public:
  Parser(std::string path, std::istream& in) : path_(std::move(path)), in_(in) {}

  // Fills `glyphs` with all 256 glyphs, or reports the first fault and returns false.
  bool parse(std::vector<Glyph>& glyphs) {
    std::string line;
    while (next_content_line(line)) {
      const int code = static_cast<int>(glyphs.size());
      if (code == kGlyphCount) return fail("text after the last glyph (0xFF)");
      Glyph glyph;
      if (!parse_header(line, code, glyph.name)) return false;
      const int header_line = line_number_;
      for (int row = 0; row < kRowsPerGlyph; ++row) {
        if (!std::getline(in_, line)) {
          line_number_ = header_line;
          return fail(describe(code) + " has " + std::to_string(row) + " rows, want 16");
        }
        ++line_number_;
        const std::optional<uint8_t> bits = parse_row(line, code, row);
        if (!bits) return false;
        if (row >= kFirstEmptyRow && *bits != 0)
          return fail(describe(code) + " row " + std::to_string(row) +
                      " has set pixels; rows 14 and 15 must be empty");
        if (code == kLetterA && *bits != kLetterARows[row])
          return fail("glyph 0x41 row " + std::to_string(row) + " is " + hex(*bits) + ", want " +
                      hex(kLetterARows[row]) + " (the letter A fixes the font's style)");
        glyph.rows[row] = *bits;
      }
      glyphs.push_back(std::move(glyph));
    }
    if (glyphs.size() != kGlyphCount)
      return fail("ends after " + std::to_string(glyphs.size()) + " glyphs, want 256 (0x00..0xFF)");
    return true;
  }

 private:
  // Skips empty lines and ';' comments, which may stand only between glyphs.
  bool next_content_line(std::string& line) {
    while (std::getline(in_, line)) {
      ++line_number_;
      if (!line.empty() && line[0] != ';') return true;
    }
    return false;
  }

  bool parse_header(std::string_view line, int code, std::string& name) {
    char expected[16];
    std::snprintf(expected, sizeof expected, "glyph 0x%02X", code);
    const std::string_view want = expected;
    if (line.substr(0, 8) != "glyph 0x")
      return fail("expected the header '" + std::string(want) + "', found '" + std::string(line) +
                  "'");
    const std::string_view digits = line.substr(8, 2);
    const bool two_hex = digits.size() == 2 && is_hex(digits[0]) && is_hex(digits[1]);
    if (!two_hex || std::stoi(std::string(digits), nullptr, 16) != code)
      return fail("expected the header '" + std::string(want) + "', found '" + std::string(line) +
                  "': glyphs must come in order, every code once");

    std::string_view rest = line.substr(10);
    while (!rest.empty() && rest.front() == ' ') rest.remove_prefix(1);
    if (rest.empty()) return true;
    if (rest.front() != ';')
      return fail("after '" + std::string(want) + "' only a comment starting with ';' may follow");
    rest.remove_prefix(1);
    while (!rest.empty() && rest.front() == ' ') rest.remove_prefix(1);
    // The name is copied into a // comment of the generated source: a non-printable byte would
    // make that source depend on its encoding, and a trailing backslash would splice the next
    // line of the table into the comment.
    for (const char c : rest) {
      if (c < 0x20 || c > 0x7E || c == '\\')
        return fail("the comment of " + std::string(want) +
                    " may hold only printable ASCII without a backslash");
    }
    name = rest;
    return true;
  }

  std::optional<uint8_t> parse_row(std::string_view line, int code, int row) {
    if (line.empty() || line[0] == ';') {
      fail(describe(code) + " row " + std::to_string(row) +
           " is missing: comments and empty lines may stand only between glyphs");
      return std::nullopt;
    }
    if (line.size() != kColumns) {
      fail(describe(code) + " row " + std::to_string(row) + " has " + std::to_string(line.size()) +
           " characters, want 8 of '#' and '.'");
      return std::nullopt;
    }
    uint8_t bits = 0;
    for (int column = 0; column < kColumns; ++column) {
      const char c = line[column];
      if (c != '#' && c != '.') {
        fail(describe(code) + " row " + std::to_string(row) + " column " + std::to_string(column) +
             " is '" + printable(c) + "', want '#' or '.'");
        return std::nullopt;
      }
      if (c == '#') bits |= static_cast<uint8_t>(0x80u >> column);
    }
    return bits;
  }

  bool fail(const std::string& message) {
    std::cerr << path_ << ':' << line_number_ << ": " << message << '\n';
    return false;
  }

  static bool is_hex(char c) {
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
  }
  static std::string describe(int code) {
    char text[16];
    std::snprintf(text, sizeof text, "glyph 0x%02X", code);
    return text;
  }
  static std::string hex(uint8_t value) {
    char text[8];
    std::snprintf(text, sizeof text, "0x%02X", value);
    return text;
  }
  static std::string printable(char c) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte >= 0x20 && byte < 0x7F) return std::string(1, c);
    char text[8];
    std::snprintf(text, sizeof text, "\\x%02X", byte);
    return text;
  }

  std::string path_;
  std::istream& in_;
  int line_number_ = 0;
};

std::string generate(const std::vector<Glyph>& glyphs) {
  std::ostringstream out;
  out << "// Generated by font_gen from tools/font/font8x16.txt: change the drawing there.\n"
         "#include \"assets/font8x16.h\"\n"
         "\n"
         "const uint8_t Font8x16[4096] = {\n";
  for (int code = 0; code < kGlyphCount; ++code) {
    const Glyph& glyph = glyphs[code];
    out << "   ";
    for (const uint8_t bits : glyph.rows) {
      char byte[8];
      std::snprintf(byte, sizeof byte, " 0x%02X,", bits);
      out << byte;
    }
    char label[8];
    std::snprintf(label, sizeof label, "0x%02X", code);
    out << "  // " << label;
    if (!glyph.name.empty()) out << ' ' << glyph.name;
    out << '\n';
  }
  out << "};\n";
  return out.str();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::cerr << "usage: font_gen <font8x16.txt> <output.cpp>\n";
    return 2;
  }
  const std::string source_path = argv[1];
  const std::string output_path = argv[2];

  std::ifstream source(source_path);
  if (!source) {
    std::cerr << source_path << ": cannot open\n";
    return 1;
  }
  std::vector<Glyph> glyphs;
  Parser parser(source_path, source);
  if (!parser.parse(glyphs)) return 1;

  const std::string text = generate(glyphs);
  std::ofstream output(output_path, std::ios::binary | std::ios::trunc);
  output << text;
  output.close();
  if (!output) {
    std::cerr << output_path << ": cannot write\n";
    std::remove(output_path.c_str());
    return 1;
  }
  return 0;
}
