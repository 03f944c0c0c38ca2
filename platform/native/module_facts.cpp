/*
 * Reads a module with the intro's own loader, on a virtual PC made just for that, and prints what
 * the player makes of it as aligned text or as one line of JSON. ReadModule loads the file and
 * holds it in that machine; take_facts then copies the header, the instruments and the walked
 * passes into a Facts, which print_text or json_facts writes out. The loader leaves its results in
 * globals, so the facts can only be taken while a loaded ReadModule is alive. The start order is
 * checked between loading and taking the facts, since the limit comes from the loaded song. An
 * ordinary run uses the loading and that check alone.
 */
#include "platform/native/module_facts.h"

#include <cmath>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "platform/native/menu_answers.h"
#include "platform/native/song_pass.h"
#include "platform/pc/pc.h"
#include "src/engine/sequencer.h"
#include "src/intro/intro.h"
#include "src/machine/hardware.h"
#include "src/module/module.h"
#include "src/sound/setup_menu.h"

namespace native {

namespace {

using Json = nlohmann::ordered_json;

// Indexed by the effect's number. The entry for E is a placeholder: both printers list E by its
// sub-effects instead.
constexpr const char* kEffectNames[16] = {
    "arpeggio",      "slide up",          "slide down",      "tone portamento", "vibrato", "tone portamento + volume slide",
    "vibrato + volume slide", "tremolo",  "(no standard meaning)", "sample offset", "volume slide", "position jump",
    "set volume",    "pattern break",     "extended",        "speed / tempo"};
// Indexed by the high four bits of an E effect's parameter.
constexpr const char* kExtendedNames[16] = {
    "filter on/off",      "fine slide up",        "fine slide down", "glissando",     "vibrato waveform", "set finetune",
    "pattern loop",       "tremolo waveform",     "(no standard meaning)", "retrigger", "fine volume slide up",
    "fine volume slide down", "note cut",         "note delay",      "pattern delay", "invert loop"};
// What this player reads but does nothing with: effects 7 and 8 and every E sub-effect. Finetune
// is not applied either, and D's parameter is taken as the row number itself.
constexpr uint16_t kIgnoredEffects = 1u << 0x7 | 1u << 0x8;
// From here on a D parameter means another row here than as two decimal digits: 0x10 is row 16
// here, row 10 read as the digits 1 and 0.
constexpr uint16_t kFirstDecimalBreak = 0x10;

// Text from a fixed-size field that need not end in a zero byte: it stops at the first zero or at
// `size`. A byte outside printable ASCII becomes a dot and the padding spaces at the end go, so
// "lead", 0x01 and two spaces give "lead.".
std::string printable(const uint8_t* bytes, size_t size) {
    std::string text;
    for (size_t i = 0; i < size && bytes[i] != 0; ++i) text += bytes[i] >= 0x20 && bytes[i] < 0x7F ? char(bytes[i]) : '.';
    while (!text.empty() && text.back() == ' ') text.pop_back();
    return text;
}

// The low nibble of the finetune byte, as a signed step of an eighth of a semitone.
int finetune(uint8_t byte) { return (byte & 0x0F) < 8 ? byte & 0x0F : (byte & 0x0F) - 16; }

// The mask keeps the index within the sixteen digits whatever the value.
std::string hex_digit(unsigned value) { return std::string(1, "0123456789ABCDEF"[value & 0x0F]); }

std::string minutes(double seconds) {
    char text[32];
    std::snprintf(text, sizeof text, "%d:%05.2f", static_cast<int>(seconds / 60), std::fmod(seconds, 60.0));
    return text;
}

// One object a line, so that a script reads the facts of several modules line by line. A file
// name need not be UTF-8, which JSON text must be: its stray bytes become U+FFFD.
std::string json_line(const Json& object) {
    // An indent of -1 keeps the whole object on one line; the replace handler is there because
    // dump would otherwise throw on bytes that are not UTF-8.
    return object.dump(-1, ' ', false, Json::error_handler_t::replace) + "\n";
}

// Seconds to the millisecond: a script compares them, and the sums of the rows' lengths carry
// the last digits of binary fractions.
double rounded(double seconds) { return std::round(seconds * 1000) / 1000; }

struct InstrumentFacts {
    int number;
    std::string name;
    uint16_t length;  // bytes, as the player holds it
    // Empty when the instrument does not loop; loop_length is then 0.
    std::optional<uint16_t> loop_start;
    uint16_t loop_length;
    uint8_t volume;
    int finetune;
};

// A pattern break whose parameter reads differently here.
struct BreakFacts {
    uint8_t param;
    uint16_t row;            // the row it starts here
    uint16_t decimal_digits;  // the row it names as two decimal digits
};

// One stretch of the order list that plays on its own: the entry it starts from and the rows
// played from there.
struct Song {
    uint16_t start;
    SongPass pass;
};

// Filled once by take_facts and then only read, so the text and the JSON tell the same facts.
struct Facts {
    std::string file, title, tag;
    int layout = 31;
    uint16_t song_length = 0, patterns = 0;
    std::vector<uint8_t> orders;
    std::vector<InstrumentFacts> instruments;
    std::vector<int> finetuned;  // instruments with a sample and a finetune
    uint16_t effects_used = 0;   // bit n: effect n in a played row (0 only with a parameter)
    uint16_t extended_used = 0;  // bit n: E sub-effect n
    std::vector<BreakFacts> breaks;
    uint16_t start_order = 0;
    SongPass pass;  // from start_order
    std::vector<Song> songs;
};

// The reader's reason, in the words of the file it refused.
std::string refusal(const std::string& file) {
    // The reason is not passed in: it is what the last load left in the globals, so this has to be
    // called before another module is read.
    switch (module_failure) {
    case ModuleFailure::cannot_open:
        // The DOS error number tells something only when the file could not be opened; the two
        // common ones get words, the others their number.
        return module_dos_error == pc::dos_error::kFileNotFound   ? "there is no such file"
               : module_dos_error == pc::dos_error::kAccessDenied ? "the intro may not read it"
                                                                  : "the intro cannot open it (DOS error " +
                                                                        std::to_string(module_dos_error) + ")";
    case ModuleFailure::out_of_memory:
        return "it does not fit the memory the intro has";
    case ModuleFailure::too_many_patterns:
        return "its song plays a pattern beyond the " + std::to_string(kMaxPatterns) + " the intro holds";
    case ModuleFailure::too_short: {
        // The size is asked for with an error code, so a file that cannot be measured leaves its
        // size out of the sentence and does not throw.
        std::error_code ec;
        const auto size = std::filesystem::file_size(file, ec);
        return "it is shorter than a module's header" + (ec ? std::string() : ": " + std::to_string(size) + " bytes,") +
               " where the header alone is " + std::to_string(kLongHeaderBytes) + " (" + std::to_string(kShortHeaderBytes) +
               " in the 15-instrument layout)";
    }
    case ModuleFailure::patterns_cut:
        return "it ends inside its patterns: its order list names more patterns than the file holds";
    case ModuleFailure::none:
        break;
    }
    // Reached when the load failed without leaving a reason this function knows.
    return "the intro cannot use it";
}

// The intro's own words for the failure, without DOS's line end and terminator.
std::string intro_message() {
    // A message ending in a carriage return, a line feed and '$' loses all three, in whatever
    // order they stand.
    std::string text = module_failure_message();
    while (!text.empty() && (text.back() == '$' || text.back() == '\n' || text.back() == '\r')) text.pop_back();
    return text;
}

// A machine of its own on which the intro's reader reads the music file, as the intro does
// after its start-up; the module stays in its memory while the facts are taken.
class ReadModule {
public:
    // `file` is the name on the host, used in messages. The machine itself opens kMusicFileName in
    // either case; a module named on the command line stands in for it through the configuration.
    explicit ReadModule(const Options& options)
        : file(options.module_file ? *options.module_file : options.machine.dos_dir + "/" + kMusicFileName),
          machine_(config(options)) {
        // The machine can end by throwing a Stop, here as in a run. It is caught so that the
        // caller finds `stopped` filled and `loaded` still false, not an exception out of the
        // constructor.
        try {
            // As the intro does first: the program keeps its image and gives the rest to DOS.
            const uint16_t prefix = machine_.dos().prefix_segment();
            // The size is in paragraphs of 16 bytes, counted from the program's prefix to the end
            // of its stack. With the prefix at segment 0x100, the stack at 0x900 and 0x800 bytes
            // of stack, that is 0x900 + 0x80 - 0x100 = 0x880 paragraphs.
            machine_.dos().resize(prefix, static_cast<uint16_t>(machine_.stack_segment() + machine::kStackBytes / 16 - prefix));
            loaded = load_module(kMusicFileName);
        } catch (const pc::Stop& stop) {
            stopped = stop.message;
        }
    }
    // The body runs before the members are destroyed, so the module is freed while machine_ still
    // exists. After a failed load there is nothing to free.
    ~ReadModule() {
        if (loaded) free_module();
    }
    // A copy would free the same module a second time.
    ReadModule(const ReadModule&) = delete;
    ReadModule& operator=(const ReadModule&) = delete;

    const std::string file;
    bool loaded = false;
    std::string stopped;  // why the machine stopped, if it did

private:
    // Static, as it runs while the members are still being initialised. It changes a copy, so the
    // caller's options keep their own configuration.
    static pc::Config config(const Options& options) {
        pc::Config config = options.machine;
        if (options.module_file) config.stand_in = pc::Config::StandIn{kMusicFileName, *options.module_file};
        return config;
    }
    pc::Pc machine_;
};

// Empty when the song has that entry. It counts the entries of the module loaded now, so call it
// only after a successful load. With 12 entries, 11 passes and 12 is refused with "order entries 0
// to 11".
std::string start_order_refusal(const ReadModule& module, uint16_t start_order) {
    const uint16_t played = player::song_entries();
    if (start_order < played) return "";
    return "--start-order " + std::to_string(start_order) + ": the song of " + module.file + " has " +
           (played == 1 ? std::string("only order entry 0") : "order entries 0 to " + std::to_string(played - 1));
}

// Adds one played row's effects to the sets in `facts`. Rows may come in twice, as two passes can
// share entries: the bits stay as they are and a break is listed once per parameter.
void note_row_effects(const PassRow& row, Facts& facts) {
    for (uint16_t c = 0; c < kChannels; ++c) {
        // The cell's byte offset from the start of the pattern data: whole patterns first, then
        // rows, then channels.
        const PatternCell cell =
            read_pattern_cell(static_cast<uint16_t>(row.pattern * kPatternBytes + row.row * kRowBytes + c * kCellBytes));
        // E effects go to their own set by the parameter's high four bits: E with 0x93 sets bit 9,
        // and the 3 is only the sub-effect's value. Bit E of effects_used is therefore never set.
        if (cell.effect == 0xE) {
            facts.extended_used |= static_cast<uint16_t>(1u << (cell.param >> 4));
        } else if (cell.effect != kArpeggio || cell.param != 0) {
            // Effect 0 with parameter 0 is how a cell without an effect looks, so it does not
            // count as an arpeggio.
            facts.effects_used |= static_cast<uint16_t>(1u << cell.effect);
        }
        // Below 0x10 the two readings agree (D 05 is row 5 in both), so there is nothing to
        // report.
        if (cell.effect == kPatternBreak && cell.param >= kFirstDecimalBreak) {
            bool known = false;
            for (const BreakFacts& b : facts.breaks) known = known || b.param == cell.param;
            // The row it starts here is the sequencer's to say.
            player::SongState song{};
            // Running the sequencer's own step on a blank state keeps this report in line with the
            // player if the way it reads D ever changes.
            player::move_song(song, cell.effect, cell.param);
            // For parameter 0x32 the decimal reading is 3 * 10 + 2 = 32, where the number itself
            // is 50.
            if (!known) facts.breaks.push_back({static_cast<uint8_t>(cell.param), song.break_row,
                                                static_cast<uint16_t>((cell.param >> 4) * 10 + (cell.param & 0x0F))});
        }
    }
}

// Needs a loaded module and a start order that start_order_refusal has accepted, since neither is
// checked again here.
Facts take_facts(const ReadModule& module, uint16_t start_order) {
    const ModuleHeaderRecord& header = ModuleHeader;
    Facts facts;
    facts.file = module.file;
    facts.title = printable(header.title, sizeof header.title);
    // The 15-instrument layout has no tag: the reader leaves the field zero.
    facts.tag = printable(header.signature, sizeof header.signature);
    facts.layout = facts.tag.empty() ? kShortLayoutInstruments : kInstruments;
    facts.song_length = header.song_length;
    // Only the entries within the song's length are listed.
    facts.orders.assign(header.orders, header.orders + header.song_length);
    uint16_t highest = 0;
    // This goes through the whole order table, also past the song's length, so an unplayed entry
    // can raise the count. Patterns are numbered from 0: a highest number of 11 means 12 patterns.
    for (const uint8_t pattern : header.orders) {
        if (pattern > highest) highest = pattern;
    }
    facts.patterns = static_cast<uint16_t>(highest + 1);

    for (int n = 0; n < facts.layout; ++n) {
        const InstrumentRecord& record = header.instruments[n];
        const std::string name = printable(record.name, sizeof record.name);
        // The length comes from the player's tables and not from the header, so it is what will
        // really be played.
        const uint16_t length = InstrumentTables.sample_length[n];
        // A slot is left out only when it has neither name nor sample; a name alone is still
        // listed.
        if (name.empty() && length == 0) continue;
        InstrumentFacts instrument{n + 1, name, length, std::nullopt, 0, record.volume, finetune(record.finetune)};
        // The tables hold the loop's end and length, so the start is worked out: an end of 5000
        // and a length of 2000 give 3000.
        if (InstrumentTables.loop_end[n] != kNoLoop) {
            instrument.loop_length = InstrumentTables.loop_length[n];
            instrument.loop_start = static_cast<uint16_t>(InstrumentTables.loop_end[n] - instrument.loop_length);
        }
        // Without a sample a finetune can change nothing, so it is not reported as ignored.
        if (instrument.finetune != 0 && length != 0) facts.finetuned.push_back(n + 1);
        facts.instruments.push_back(instrument);
    }

    // The songs of the order list: the pass from entry 0, then one from each entry that no pass
    // before has reached. What they play is what the module uses.
    bool reached[kOrderEntries] = {};
    // If the pass from entry 0 plays entries 0 to 7 and jumps back, entry 8 is the next one not
    // reached and starts the second song. Going upwards makes each song start at its lowest
    // unreached entry.
    for (uint16_t entry = 0; entry < player::song_entries(); ++entry) {
        if (reached[entry]) continue;
        Song song{entry, walk_pass(entry)};
        for (const PassRow& row : song.pass.rows) {
            reached[row.order] = true;
            note_row_effects(row, facts);
        }
        facts.songs.push_back(std::move(song));
    }
    facts.start_order = start_order;
    // Walked apart from the songs, as the start order may lie in the middle of one. Its rows are
    // not added to the effects, which thus cover the module whatever the start order.
    facts.pass = walk_pass(start_order);
    return facts;
}

// Lists both sets in the order of their digits, with the E sub-effects between D and F. Passing 0
// for one set lists the other alone, which the "ignored" lines use.
std::string effect_list(uint16_t effects, uint16_t extended) {
    std::string list;
    const auto add = [&](const std::string& item) { list += (list.empty() ? "" : ", ") + item; };
    for (unsigned e = 0; e < 16; ++e) {
        if (e == 0xE) {
            for (unsigned x = 0; x < 16; ++x) {
                if (extended & (1u << x)) add("E" + hex_digit(x) + " " + kExtendedNames[x]);
            }
        } else if (effects & (1u << e)) {
            add(hex_digit(e) + " " + kEffectNames[e]);
        }
    }
    return list.empty() ? "none" : list;
}

std::string joined(const std::vector<int>& numbers) {
    std::string text;
    for (const int n : numbers) text += (text.empty() ? "" : ", ") + std::to_string(n);
    return text;
}

// Labels fill 13 columns and continued lines are indented by as many; keep to that when adding a
// line.
void print_text(const Facts& f, std::FILE* out) {
    std::fprintf(out, "file         %s\n", f.file.c_str());
    std::fprintf(out, "title        \"%s\"\n", f.title.c_str());
    // The quoted tag is a temporary string, but it lives until the whole call is done, so its
    // c_str() is valid while fprintf reads it.
    std::fprintf(out, "tag          %s, %d instruments\n", f.tag.empty() ? "none" : ("\"" + f.tag + "\"").c_str(), f.layout);
    std::fprintf(out, "song length  %u orders:", f.song_length);
    for (const uint8_t entry : f.orders) std::fprintf(out, " %u", entry);
    std::fprintf(out, "\npatterns     %u\n", f.patterns);
    const double seconds = pass_seconds(f.pass);
    std::fprintf(out, "one pass     %s (%.2f s, %zu rows, at the song's own speed and tempo%s)\n", minutes(seconds).c_str(),
                 seconds, f.pass.rows.size(),
                 f.start_order == 0 ? "" : (", from order entry " + std::to_string(f.start_order)).c_str());
    // The player's ticks are whole output samples, so each replay rate makes the pass a little
    // shorter than the song's own length.
    std::fprintf(out, "as played    ");
    for (const MenuRate& rate : kMenuRates) {
        const uint16_t divisor = rate_key_divisor(static_cast<uint8_t>(rate.key));
        // The division drops the fraction: a clock of 1193182 Hz and a divisor of 100 give 11931,
        // not 11931.82. The walk counts samples with this whole rate.
        const uint16_t output_rate = static_cast<uint16_t>(hw::kPitHz / divisor);
        // Each sample lasts `divisor` clock ticks, so the time is taken from the divisor itself
        // and the fraction dropped above does not enter it twice.
        const double played = static_cast<double>(pass_samples(f.pass, output_rate)) * divisor / hw::kPitHz;
        // The label is the menu's figure, which need not equal the rate worked out above.
        // Comparing addresses finds the first entry, which gets no comma.
        std::fprintf(out, "%s%s Hz %.2f s", &rate == kMenuRates ? "" : ", ", rate.label_hz, played);
    }
    std::fprintf(out, "\n");
    // A single song means that the loop in take_facts found no entry left over after the pass from
    // entry 0, which is what the line says.
    if (f.songs.size() == 1) {
        std::fprintf(out, "songs        1: a pass from entry 0 reaches every entry of the song\n");
    } else {
        std::fprintf(out, "songs        %zu in the order list; --start-order ENTRY plays one:\n", f.songs.size());
        for (const Song& song : f.songs) {
            // Relies on a pass having at least one row, as does json_pass_end.
            const PassRow& last = song.pass.rows.back();
            std::fprintf(out, "             from entry %u to entry %u (pattern %u, row %u), %s, then entry %u\n", song.start,
                         last.order, last.pattern, last.row, minutes(pass_seconds(song.pass)).c_str(), song.pass.next.order);
        }
    }
    std::fprintf(out, "effects      %s\n", effect_list(f.effects_used, f.extended_used).c_str());

    std::fprintf(out, "instruments  no. name                    length  loop start+length  volume  finetune\n");
    for (const InstrumentFacts& i : f.instruments) {
        // Two 16-bit numbers take at most five digits each, so with the plus sign and the ending
        // zero 12 of the 24 bytes are used.
        char loop[24] = "none";
        if (i.loop_start) std::snprintf(loop, sizeof loop, "%u+%u", *i.loop_start, i.loop_length);
        std::fprintf(out, "             %3d %-22s %7u  %-17s  %6u  %+8d\n", i.number, i.name.c_str(), i.length, loop, i.volume,
                     i.finetune);
    }

    // Collected before printing, because the first line carries the label and an empty list gets a
    // different closing sentence.
    std::vector<std::string> ignored;
    if (!f.finetuned.empty()) ignored.push_back("finetune: instruments " + joined(f.finetuned));
    if (f.effects_used & kIgnoredEffects) ignored.push_back(effect_list(f.effects_used & kIgnoredEffects, 0));
    if (f.extended_used) {
        // Both repeat rows elsewhere, which is where a pass here is shortest against others'.
        constexpr uint16_t kRepeatingRows = 1u << 0x6 | 1u << 0xE;
        // Every E sub-effect is ignored, so the whole set is listed without a mask.
        ignored.push_back(effect_list(0, f.extended_used) +
                          (f.extended_used & kRepeatingRows ? " (E6 and EE repeat rows in other players: the song lasts longer there)" : ""));
    }
    if (!f.breaks.empty()) {
        std::string params;
        for (const BreakFacts& b : f.breaks) {
            char text[64];
            std::snprintf(text, sizeof text, "%sD %02X starts row %u here, not row %u", params.empty() ? "" : "; ", b.param, b.row,
                          b.decimal_digits);
            params += text;
        }
        ignored.push_back("D 10 and above, read as the row number itself, not as two decimal digits: " + params);
    }
    if (ignored.empty()) {
        std::fprintf(out, "ignored      nothing this module uses (this player ignores finetune, effects 7 and 8 and the E "
                          "sub-effects, and reads D's parameter as the row number itself)\n");
        return;
    }
    // Only the first reason stands beside the label; the others are indented under it.
    for (size_t i = 0; i < ignored.size(); ++i) std::fprintf(out, "%s%s\n", i == 0 ? "ignored      " : "             ", ignored[i].c_str());
    std::fprintf(out, "             (this player ignores these, so the module sounds different here than in other players)\n");
}

Json json_pass_end(const SongPass& pass) {
    const PassRow& last = pass.rows.back();
    return Json{{"order", last.order}, {"pattern", last.pattern}, {"row", last.row}};
}

// The same facts as print_text for a script, without the lengths at each replay rate. The keys
// appear in the order written here, as the type is the ordered one.
Json json_facts(const Facts& f) {
    // Made an array from the start so that an empty list prints as [] and not as null; the same
    // holds for the lists below.
    Json instruments = Json::array();
    for (const InstrumentFacts& i : f.instruments) {
        instruments.push_back({{"number", i.number},
                               {"name", i.name},
                               {"length", i.length},
                               {"loop_start", i.loop_start.value_or(0)},
                               {"loop_length", i.loop_length},
                               {"volume", i.volume},
                               {"finetune", i.finetune}});
    }
    Json effects = Json::array();
    for (unsigned e = 0; e < 16; ++e) {
        if (e == 0xE) {
            for (unsigned x = 0; x < 16; ++x) {
                if (f.extended_used & (1u << x)) effects.push_back("E" + hex_digit(x));
            }
        } else if (f.effects_used & (1u << e)) {
            effects.push_back(hex_digit(e));
        }
    }
    // Each entry has "what"; the rest depends on it: "instruments" for finetune, "name" for an
    // effect, "read_as" and "params" for D.
    Json ignored = Json::array();
    if (!f.finetuned.empty()) ignored.push_back({{"what", "finetune"}, {"instruments", f.finetuned}});
    for (unsigned e = 0; e < 16; ++e) {
        if (f.effects_used & kIgnoredEffects & (1u << e)) ignored.push_back({{"what", hex_digit(e)}, {"name", kEffectNames[e]}});
    }
    for (unsigned x = 0; x < 16; ++x) {
        if (f.extended_used & (1u << x)) ignored.push_back({{"what", "E" + hex_digit(x)}, {"name", kExtendedNames[x]}});
    }
    if (!f.breaks.empty()) {
        Json params = Json::array();
        for (const BreakFacts& b : f.breaks) params.push_back({{"param", b.param}, {"row", b.row}, {"decimal_digits", b.decimal_digits}});
        ignored.push_back({{"what", "D"}, {"read_as", "the row number itself, not two decimal digits"}, {"params", params}});
    }
    Json songs = Json::array();
    for (const Song& song : f.songs) {
        songs.push_back({{"start", song.start},
                         {"end", json_pass_end(song.pass)},
                         {"next", song.pass.next.order},
                         {"rows", song.pass.rows.size()},
                         {"seconds", rounded(pass_seconds(song.pass))}});
    }
    // "file" and "usable" are also in the object printed for a refused module, so a script can
    // test "usable" before it looks for the other keys.
    return Json{{"file", f.file},
                {"usable", true},
                {"title", f.title},
                {"tag", f.tag.empty() ? Json(nullptr) : Json(f.tag)},
                {"layout", f.layout},
                {"song_length", f.song_length},
                {"orders", f.orders},
                {"patterns", f.patterns},
                {"instruments", instruments},
                {"effects_used", effects},
                {"ignored", ignored},
                {"start_order", f.start_order},
                {"one_pass_seconds", rounded(pass_seconds(f.pass))},
                {"one_pass_rows", f.pass.rows.size()},
                {"songs", songs}};
}

}  // namespace

// Returns 0 when the facts were printed, 1 when the module could not be read and 2 when the start
// order is beyond the song. main keeps the highest status of all modules.
int print_module_facts(const Options& options, std::FILE* out) {
    const ReadModule module(options);
    // Tested before `loaded`, which is false after a stop as well: the reader may then have left
    // no reason for refusal() to tell.
    if (!module.stopped.empty()) {
        std::fprintf(stderr, "zyk-intro: --info: the machine stopped: %s\n", module.stopped.c_str());
        return 1;
    }
    if (!module.loaded) {
        const std::string why = refusal(module.file);
        // With --json a refused module is still a line on `out`, so the output keeps a line for
        // it, but the status is 1 as in text. A stopped machine and a bad start order go to
        // standard error in both forms.
        if (options.json) {
            const Json refused{{"file", module.file}, {"usable", false}, {"reason", why}, {"intro_message", intro_message()}};
            std::fputs(json_line(refused).c_str(), out);
        } else {
            std::fprintf(stderr, "zyk-intro: --info %s: %s; the intro says \"%s\"\n", module.file.c_str(), why.c_str(),
                         intro_message().c_str());
        }
        return 1;
    }
    if (const std::string why = start_order_refusal(module, options.start_order); !why.empty()) {
        std::fprintf(stderr, "zyk-intro: %s\n", why.c_str());
        return 2;
    }
    const Facts facts = take_facts(module, options.start_order);
    if (options.json) {
        std::fputs(json_line(json_facts(facts)).c_str(), out);
    } else {
        print_text(facts, out);
    }
    return 0;
}

// Empty when nothing speaks against the start order. Entry 0 is accepted without building a
// machine, which spares the usual run a second load of its module. A module that cannot be read
// also gives an empty answer: its song has no known length to check against.
std::string check_start_order(const Options& options) {
    if (options.start_order == 0) return "";
    const ReadModule module(options);
    return module.loaded ? start_order_refusal(module, options.start_order) : "";
}

}  // namespace native
