/*
 * Reads the song text into a Song in one pass, with the order list resolved at the end. Text is
 * split into statements of tokens, each token keeping its line, and run hands each statement to
 * the method for its keyword; includes are parsed in place with the same Parser, so names are
 * shared between files. Instruments and phrases must be defined before use, while patterns are
 * collected by name and numbered in finish, once the main file is done. Any fault is thrown as a
 * SongError and ends the parse.
 */
#include "tools/music/song_parser.h"

#include <cctype>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <sstream>

namespace music {
namespace {

// The line belongs to the token and not to the statement, because continuation lines put tokens
// from several lines into one statement.
struct Token {
    std::string text;
    int line;
};

// Holds at least one token: split_statements skips lines without any, and run reads tokens[0]
// unchecked.
struct Statement {
    std::vector<Token> tokens;
};

// A fault with the place it was found; thrown inside the parser only and turned into the
// error text at its entry points.
struct SongError {
    std::string message;
};

// Holds the state of one parse across all included files; a new song needs a new Parser. Results
// go straight into the caller's Song, which must outlive it.
class Parser {
public:
    explicit Parser(Song& song) : song_(song) {}

    // `from` is put before the "cannot open" message: the place of the include statement, or ""
    // for the main file.
    void parse_file(const std::string& path, const std::string& from) {
        std::ifstream in(path);
        if (!in) throw SongError{from + "cannot open " + path};
        std::stringstream text;
        text << in.rdbuf();
        parse_text(text.str(), path);
    }

    void parse_text(const std::string& text, const std::string& file) {
        // The name is recorded before any statement runs, so a file that includes itself, directly
        // or through another one, is stopped at the second visit instead of recursing.
        if (!files_.insert(file).second) throw SongError{file + ": included twice"};
        // The whole file is split first, so an unterminated quote near its end is reported before
        // any of its statements takes effect.
        const std::vector<Statement> statements = split_statements(text, file);
        for (const Statement& statement : statements) run(statement, file);
        // Included files come through here too, but the order list can be resolved only when the
        // main file has run to its end.
        if (file == main_file_) finish(file);
    }

    // Must be set before parsing starts, to the same string that parse_text receives as `file`;
    // otherwise finish would not run and the song would have no patterns or orders.
    std::string main_file_;

private:
    Song& song_;
    std::set<std::string> files_;
    std::map<std::string, int> instrument_numbers_;
    // Phrases are stored fully expanded, with nested phrases and repeats already turned into
    // cells.
    std::map<std::string, std::vector<Cell>> phrases_;
    std::map<std::string, Pattern> patterns_;
    // "file:line" of each pattern statement, for messages that come up after its statement is
    // over.
    std::map<std::string, std::string> pattern_places_;
    // Empty while no pattern is open, which is how channel detects a line outside a pattern.
    std::string current_pattern_;
    // For each pattern, the place and row count of its channel lines. A Pattern has 64 rows
    // whatever was written, so the counts have to be kept here for check_lengths.
    std::map<std::string, std::vector<std::pair<std::string, size_t>>> channel_lines_;
    std::set<int> current_channels_;
    // Kept as tokens until finish, so the order list may stand before the patterns it names.
    std::vector<Token> order_;
    // "file:line" of the order statement; while empty, no order list has been seen.
    std::string order_place_;

    static std::string where(const std::string& file, int line) {
        return file + ":" + std::to_string(line) + ": ";
    }

    // A line starting with a space or tab continues the statement before it. Tokens are joined
    // without a mark, so a continued channel line simply gains more rows.
    static std::vector<Statement> split_statements(const std::string& text, const std::string& file) {
        std::vector<Statement> statements;
        std::istringstream lines(text);
        std::string line;
        int number = 0;
        while (std::getline(lines, line)) {
            ++number;
            // "#" inside a token is a sharp (G#3); a comment starts with a "#" of its own.
            for (size_t i = 0; i < line.size(); ++i) {
                // In "G#3:bass # fill" the first "#" follows a G and stays; the second follows a
                // space and cuts off the rest of the line.
                if (line[i] == '#' && (i == 0 || line[i - 1] == ' ' || line[i - 1] == '\t')) {
                    line.erase(i);
                    break;
                }
            }
            std::vector<Token> tokens = split_tokens(line, number, file);
            // Blank and comment lines do not end a statement, so a continuation may follow them.
            // Past this point the line is not empty and line[0] exists.
            if (tokens.empty()) continue;
            const bool continues = line[0] == ' ' || line[0] == '\t';
            if (continues) {
                if (statements.empty()) throw SongError{where(file, number) + "continuation line with nothing to continue"};
                for (Token& token : tokens) statements.back().tokens.push_back(std::move(token));
            } else {
                statements.push_back(Statement{std::move(tokens)});
            }
        }
        return statements;
    }

    // Splits on white space; a double-quoted text is one token (without its quotes).
    static std::vector<Token> split_tokens(const std::string& line, int number, const std::string& file) {
        std::vector<Token> tokens;
        size_t i = 0;
        while (i < line.size()) {
            // Counting "\r" as white space keeps it out of the last token when a file has Windows
            // line ends.
            if (line[i] == ' ' || line[i] == '\t' || line[i] == '\r') {
                ++i;
                continue;
            }
            // A quote counts as such only at the start of a token. There is no escape, so the text
            // cannot contain a quote itself; "" gives an empty token.
            if (line[i] == '"') {
                const size_t end = line.find('"', i + 1);
                if (end == std::string::npos) throw SongError{where(file, number) + "unterminated quote"};
                tokens.push_back({line.substr(i + 1, end - i - 1), number});
                i = end + 1;
                continue;
            }
            size_t end = i;
            while (end < line.size() && line[end] != ' ' && line[end] != '\t' && line[end] != '\r') ++end;
            tokens.push_back({line.substr(i, end - i), number});
            i = end;
        }
        return tokens;
    }

    // Both bounds are inclusive, and the whole token must be the number.
    static int parse_number(const Token& token, int low, int high, const std::string& what,
                            const std::string& file) {
        size_t used = 0;
        int value = 0;
        try {
            // stoi throws on text without a number and on values too large for int; both end with
            // used at 0. For "12x" it returns 12 with used at 2, which differs from the size of 3
            // and is refused below.
            value = std::stoi(token.text, &used, 10);
        } catch (...) {
            used = 0;
        }
        if (used != token.text.size() || used == 0 || value < low || value > high)
            throw SongError{where(file, token.line) + what + " '" + token.text + "' must be " +
                            std::to_string(low) + ".." + std::to_string(high)};
        return value;
    }

    // The ban on a leading digit keeps names apart from numbers, so instrument_number can take
    // either in the same field. The casts are needed because the character functions are undefined
    // for negative char values.
    static bool is_name(const std::string& text) {
        if (text.empty()) return false;
        for (char c : text)
            if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '_')) return false;
        return !std::isdigit(static_cast<unsigned char>(text[0]));
    }

    static void expect_name(const Token& token, const std::string& what, const std::string& file) {
        if (!is_name(token.text))
            throw SongError{where(file, token.line) + what + " '" + token.text +
                            "' must be letters, digits and _, not starting with a digit"};
    }

    // The count includes the keyword itself: "pattern NAME" is 2.
    static void expect_count(const Statement& statement, size_t count, const std::string& form,
                             const std::string& file) {
        if (statement.tokens.size() != count)
            throw SongError{where(file, statement.tokens[0].line) + "expected: " + form};
    }

    void run(const Statement& statement, const std::string& file) {
        const Token& head = statement.tokens[0];
        const bool is_channel = head.text.size() == 1 && head.text[0] >= '1' && head.text[0] <= '4';
        // Any other statement closes the open pattern, include among them, so an included file
        // cannot add channel lines to the pattern of the file that includes it.
        if (!is_channel) current_pattern_.clear();
        if (head.text == "title") {
            expect_count(statement, 2, "title \"text\"", file);
            if (statement.tokens[1].text.size() > 20)
                throw SongError{where(file, head.line) + "title longer than 20 bytes"};
            song_.title = statement.tokens[1].text;
        } else if (head.text == "include") {
            expect_count(statement, 2, "include FILE", file);
            // Paths are relative to the including file: from "song/song.txt", "drums.txt" becomes
            // "song/drums.txt". Without a slash the directory stays empty.
            const size_t slash = file.rfind('/');
            const std::string dir = slash == std::string::npos ? "" : file.substr(0, slash + 1);
            parse_file(dir + statement.tokens[1].text, where(file, head.line));
        } else if (head.text == "instrument") {
            instrument(statement, file);
        } else if (head.text == "phrase") {
            phrase(statement, file);
        } else if (head.text == "pattern") {
            pattern(statement, file);
        } else if (head.text == "order") {
            if (!order_place_.empty())
                throw SongError{where(file, head.line) + "second order list; the first is at " + order_place_};
            // Drops the keyword; each entry keeps its own line for the message about an unknown
            // pattern.
            order_.assign(statement.tokens.begin() + 1, statement.tokens.end());
            order_place_ = where(file, head.line);
            // Cuts the closing ": " so that "song.txt:12: " is kept as "song.txt:12", the form
            // file_of expects.
            order_place_.resize(order_place_.size() - 2);
        } else if (is_channel) {
            channel(statement, file);
        } else {
            throw SongError{where(file, head.line) + "unknown statement '" + head.text + "'"};
        }
    }

    void instrument(const Statement& statement, const std::string& file) {
        expect_count(statement, 5, "instrument NUMBER NAME VOICE VOLUME", file);
        SongInstrument instrument;
        instrument.number = parse_number(statement.tokens[1], 1, kInstruments, "instrument number", file);
        instrument.name = statement.tokens[2].text;
        expect_name(statement.tokens[2], "instrument name", file);
        instrument.voice = statement.tokens[3].text;
        instrument.volume = static_cast<uint8_t>(parse_number(statement.tokens[4], 0, 64, "volume", file));
        // Number and name must both be unused; the message names the earlier instrument that holds
        // either of them.
        for (const SongInstrument& other : song_.instruments) {
            if (other.number == instrument.number || other.name == instrument.name)
                throw SongError{where(file, statement.tokens[0].line) + "instrument " +
                                std::to_string(other.number) + " '" + other.name + "' is defined already"};
        }
        // The name is usable from the next statement on, and not before.
        instrument_numbers_[instrument.name] = instrument.number;
        song_.instruments.push_back(instrument);
    }

    void phrase(const Statement& statement, const std::string& file) {
        if (statement.tokens.size() < 3 || statement.tokens[2].text != "=")
            throw SongError{where(file, statement.tokens[0].line) + "expected: phrase NAME = ROWS..."};
        const Token& name = statement.tokens[1];
        expect_name(name, "phrase name", file);
        if (phrases_.count(name.text))
            throw SongError{where(file, name.line) + "phrase '" + name.text + "' is defined already"};
        // The rows are expanded before the entry is created, so a phrase that names itself is
        // reported as unknown. It can use phrases defined earlier.
        phrases_[name.text] = rows(statement, 3, file);
    }

    void pattern(const Statement& statement, const std::string& file) {
        expect_count(statement, 2, "pattern NAME", file);
        const Token& name = statement.tokens[1];
        expect_name(name, "pattern name", file);
        if (patterns_.count(name.text))
            throw SongError{where(file, name.line) + "pattern '" + name.text + "' is defined already at " +
                            pattern_places_[name.text]};
        // All 64 rows of all channels start empty; channel lines fill in what they give, and a
        // channel without a line stays silent.
        patterns_[name.text] = Pattern{};
        pattern_places_[name.text] = file + ":" + std::to_string(name.line);
        current_pattern_ = name.text;
        current_channels_.clear();
    }

    void channel(const Statement& statement, const std::string& file) {
        const Token& head = statement.tokens[0];
        if (current_pattern_.empty())
            throw SongError{where(file, head.line) + "channel line outside a pattern"};
        if (statement.tokens.size() < 2 || statement.tokens[1].text != "=")
            throw SongError{where(file, head.line) + "expected: CHANNEL = ROWS..."};
        const int channel = head.text[0] - '1';
        // insert reports false when the channel, 0..3 here, is already in the set that pattern
        // cleared.
        if (!current_channels_.insert(channel).second)
            throw SongError{where(file, head.line) + "channel " + head.text + " of pattern '" +
                            current_pattern_ + "' is given twice"};
        const std::vector<Cell> cells = rows(statement, 2, file);
        // Too many rows are refused at once, before they are copied past the end of the pattern.
        // Too few can be judged only when all channels are known, in check_lengths.
        if (cells.size() > kRowsPerPattern)
            throw SongError{where(file, head.line) + "channel " + head.text + " of pattern '" +
                            current_pattern_ + "' has " + std::to_string(cells.size()) +
                            " rows, at most 64"};
        Pattern& pattern = patterns_[current_pattern_];
        for (size_t row = 0; row < cells.size(); ++row) pattern.at(static_cast<int>(row), channel) = cells[row];
        channel_lines_[current_pattern_].push_back({where(file, head.line) + "channel " + head.text, cells.size()});
    }

    // A channel that stops short of the pattern's last played row is a miscounted line: the
    // rows it lacks would be silent. The last played row is 63 or the first row with a jump.
    void check_lengths(const std::string& name) {
        const Pattern& pattern = patterns_[name];
        // Row count up to the end of play, 64 without a jump. A break in row 31 makes it 32: a
        // line of 32 rows or more passes, one of 31 is refused.
        size_t played = kRowsPerPattern;
        // Runs from the bottom up, so the last assignment to `played` comes from the first row
        // with a jump, in whichever channel it stands.
        for (int row = kRowsPerPattern - 1; row >= 0; --row)
            for (int channel = 0; channel < kChannels; ++channel) {
                const uint8_t effect = pattern.at(row, channel).effect;
                if (effect == kPatternBreak || effect == kPositionJump) played = static_cast<size_t>(row) + 1;
            }
        // Only channels that have a line are tested; rows written past the jump are accepted.
        for (const auto& [place, rows] : channel_lines_[name]) {
            if (rows < played)
                throw SongError{place + " of pattern '" + name + "' has " + std::to_string(rows) +
                                " rows, the pattern plays " + std::to_string(played)};
        }
    }

    // Expands the tokens from index `first` on. A token is a rest ".", a phrase "@NAME" with an
    // optional ":INSTRUMENT", or a single cell, each with an optional "*COUNT" at its end. The
    // total is not limited here; channel checks it.
    std::vector<Cell> rows(const Statement& statement, size_t first, const std::string& file) {
        std::vector<Cell> cells;
        for (size_t i = first; i < statement.tokens.size(); ++i) {
            const Token& token = statement.tokens[i];
            std::string text = token.text;
            int repeat = 1;
            const size_t star = text.find('*');
            if (star != std::string::npos) {
                // The count is cut off before the rest is read, so ".*16" is sixteen rests and
                // "@riff:lead*2" plays the whole phrase twice with the other instrument.
                repeat = parse_number({text.substr(star + 1), token.line}, 1, kRowsPerPattern, "repeat count", file);
                text.erase(star);
            }
            std::vector<Cell> unit;
            if (text == ".") {
                unit.push_back(Cell{});
            } else if (!text.empty() && text[0] == '@') {
                const size_t colon = text.find(':');
                // The name starts after the "@", so its length is colon - 1: in "@riff:lead" the
                // colon is at 5 and four characters are taken. Without a colon the count is npos,
                // which takes the rest.
                const std::string name = text.substr(1, colon == std::string::npos ? colon : colon - 1);
                const auto found = phrases_.find(name);
                if (found == phrases_.end())
                    throw SongError{where(file, token.line) + "unknown phrase '" + name +
                                    "' (phrases must be defined before they are used)"};
                // A copy, so that changing the instrument below leaves the stored phrase as it was
                // defined.
                unit = found->second;
                if (colon != std::string::npos) {
                    const std::string place = where(file, token.line) + "'" + text + "': ";
                    const uint8_t instrument = instrument_number(text.substr(colon + 1), place);
                    // Cells with instrument 0 mean "no change" and keep it; setting them would
                    // turn rests into instrument changes.
                    for (Cell& cell : unit)
                        if (cell.instrument != 0) cell.instrument = instrument;
                }
            } else {
                unit.push_back(cell(text, token.line, file));
            }
            for (int r = 0; r < repeat; ++r) cells.insert(cells.end(), unit.begin(), unit.end());
        }
        return cells;
    }

    // Reads NOTE:INSTRUMENT:EFFECT, where later fields may be left out and empty ones keep their
    // 0. "C-2::C20" has a note and an effect and leaves the instrument unchanged.
    Cell cell(const std::string& text, int line, const std::string& file) {
        std::vector<std::string> fields;
        size_t start = 0;
        for (;;) {
            const size_t colon = text.find(':', start);
            // At the last field colon is npos; the huge count that results is clipped by substr to
            // the end of the text.
            fields.push_back(text.substr(start, colon - start));
            if (colon == std::string::npos) break;
            start = colon + 1;
        }
        const std::string place = where(file, line) + "cell '" + text + "': ";
        if (fields.size() > 3) throw SongError{place + "more than NOTE:INSTRUMENT:EFFECT"};
        Cell cell;
        if (!fields[0].empty() && fields[0] != "---") cell.period = note_period(fields[0], place);
        if (fields.size() > 1 && !fields[1].empty()) cell.instrument = instrument_number(fields[1], place);
        if (fields.size() > 2 && !fields[2].empty()) {
            const std::string& fx = fields[2];
            if (fx.size() != 3 || fx.find_first_not_of("0123456789ABCDEFabcdef") != std::string::npos)
                throw SongError{place + "effect '" + fx + "' must be three hex digits"};
            // The first digit is the effect, the other two its parameter: "A0F" is 0xA0F, split
            // into 0xA and 0x0F.
            const unsigned value = static_cast<unsigned>(std::stoul(fx, nullptr, 16));
            cell.effect = static_cast<uint8_t>(value >> 8);
            cell.param = static_cast<uint8_t>(value);
        }
        // The writer applies this check as well, but here the message can still name the line of
        // the song source.
        const std::string why = check_cell(cell);
        if (!why.empty()) throw SongError{place + why};
        return cell;
    }

    static uint16_t note_period(const std::string& note, const std::string& place) {
        // The position of a letter is its semitone within the octave, with spaces where the sharps
        // lie: C is 0, D 2, E 4, F 5, B 11.
        static const std::string kLetters = "C D EF G A B";
        const size_t letter = note.empty() ? std::string::npos : kLetters.find(note[0]);
        // The length is tested first, so note[1] and note[2] are read only when they exist. The
        // space has to be excluded because it would be found in kLetters.
        if (note.size() != 3 || note[0] == ' ' || letter == std::string::npos ||
            (note[1] != '-' && note[1] != '#') || note[2] < '1' || note[2] > '3')
            throw SongError{place + "note '" + note + "' must be C-1 .. B-3"};
        const int semitone = static_cast<int>(letter) + (note[1] == '#' ? 1 : 0);
        // G#3 gives semitone 7 + 1 = 8 and index 2 * 12 + 8 = 32; the valid notes cover 0..35.
        const int index = (note[2] - '1') * 12 + semitone;
        // Must come before the table lookup: B#3 would give index 36, one past the last note.
        if (note[1] == '#' && (note[0] == 'E' || note[0] == 'B'))
            throw SongError{place + "note '" + note + "' does not exist"};
        return PeriodTable[static_cast<size_t>(index)];
    }

    // Takes a name or a plain decimal number of an instrument defined so far. Numbers are compared
    // as text, so "07" does not match instrument 7.
    uint8_t instrument_number(const std::string& field, const std::string& place) {
        const auto named = instrument_numbers_.find(field);
        if (named != instrument_numbers_.end()) return static_cast<uint8_t>(named->second);
        for (const SongInstrument& instrument : song_.instruments)
            if (std::to_string(instrument.number) == field) return static_cast<uint8_t>(instrument.number);
        throw SongError{place + "unknown instrument '" + field + "'"};
    }

    // Turns the collected names into the song's numbered patterns and order entries, then checks
    // what needs the whole song to be known.
    void finish(const std::string& file) {
        if (order_place_.empty()) throw SongError{file + ": the song has no order list"};
        if (order_.empty() || order_.size() > kOrderEntries)
            throw SongError{order_place_ + ": the order list must have 1..128 entries"};
        std::map<std::string, int> numbers;
        for (const Token& entry : order_) {
            const auto found = patterns_.find(entry.text);
            if (found == patterns_.end())
                throw SongError{where(file_of(order_place_), entry.line) + "unknown pattern '" + entry.text + "'"};
            // Patterns are numbered by first appearance: the order "intro verse intro" gives 0, 1,
            // 0 and two patterns. Every number is therefore used, which is what check_module
            // demands of the highest entry.
            if (!numbers.count(entry.text)) {
                numbers[entry.text] = static_cast<int>(song_.patterns.size());
                song_.pattern_names.push_back(entry.text);
                song_.patterns.push_back(found->second);
            }
            // Fits a byte, since at most 128 entries give numbers up to 127.
            song_.orders.push_back(static_cast<uint8_t>(numbers[entry.text]));
        }
        if (song_.patterns.size() > kMaxPatterns)
            throw SongError{order_place_ + ": " + std::to_string(song_.patterns.size()) + " patterns, at most 64"};
        // Goes through every defined pattern, so one missing from the order list is reported
        // rather than silently dropped.
        for (const auto& [name, place] : pattern_places_) {
            if (!numbers.count(name)) throw SongError{place + ": pattern '" + name + "' is not in the order list"};
            check_lengths(name);
        }
    }

    // Searches from the right because the path may contain colons itself, as with a drive letter.
    static std::string file_of(const std::string& place) {
        return place.substr(0, place.rfind(':'));
    }
};

// Clears the song, runs `body` and turns a SongError into text. After a failure the song may be
// partly filled; after success `error` is not touched. Other exceptions pass through to the
// caller.
bool run_parser(Song& song, std::string& error, const std::function<void(Parser&)>& body) {
    song = Song{};
    try {
        Parser parser(song);
        body(parser);
    } catch (const SongError& fault) {
        error = fault.message;
        return false;
    }
    return true;
}

}  // namespace

bool parse_song_file(const std::string& path, Song& song, std::string& error) {
    return run_parser(song, error, [&](Parser& parser) {
        parser.main_file_ = path;
        parser.parse_file(path, "");
    });
}

// `file_name` need not exist: it appears in messages and supplies the directory for include
// statements, whose files are still read from disk.
bool parse_song_text(const std::string& text, const std::string& file_name, Song& song,
                     std::string& error) {
    return run_parser(song, error, [&](Parser& parser) {
        parser.main_file_ = file_name;
        parser.parse_text(text, file_name);
    });
}

}  // namespace music
