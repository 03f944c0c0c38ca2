#include "platform/native/module_facts.h"

#include <cmath>
#include <string>

#include "platform/native/menu_answers.h"
#include "platform/native/song_pass.h"
#include "platform/pc/pc.h"
#include "src/intro/intro.h"
#include "src/machine/hardware.h"
#include "src/module/module.h"
#include "src/sound/setup_menu.h"

namespace native {

namespace {

constexpr const char* kEffectNames[16] = {
    "arpeggio",      "slide up",   "slide down",   "tone portamento", "vibrato",       "tone portamento + volume slide",
    "vibrato + volume slide", "tremolo", "8 (no standard meaning)", "sample offset", "volume slide", "position jump",
    "set volume",    "pattern break", "extended (E0..EF)", "speed / tempo"};
// Effects whose cells this player reads but does nothing with; finetune is not applied either.
constexpr uint16_t kIgnoredEffects = 1u << 0x7 | 1u << 0x8 | 1u << 0xE;

std::string printable(const uint8_t* bytes, size_t size) {
    std::string text;
    for (size_t i = 0; i < size && bytes[i] != 0; ++i) text += bytes[i] >= 0x20 && bytes[i] < 0x7F ? char(bytes[i]) : '.';
    while (!text.empty() && text.back() == ' ') text.pop_back();
    return text;
}

// The low nibble of the finetune byte, as a signed step of an eighth of a semitone.
int finetune(uint8_t byte) { return (byte & 0x0F) < 8 ? byte & 0x0F : (byte & 0x0F) - 16; }

std::string effect_list(uint16_t effects) {
    std::string list;
    for (int e = 0; e < 16; ++e) {
        if (!(effects & (1u << e))) continue;
        if (!list.empty()) list += ", ";
        list += "0123456789ABCDEF"[e];
        list += " ";
        list += kEffectNames[e];
    }
    return list.empty() ? "none" : list;
}

}  // namespace

int print_module_facts(const Options& options, std::FILE* out) {
    pc::Config config = options.machine;
    if (options.module_file) config.stand_in = pc::Config::StandIn{kMusicFileName, *options.module_file};
    pc::Pc machine(config);
    bool loaded = false;
    try {
        // As the intro does first: the program keeps its image and gives the rest to DOS.
        const uint16_t prefix = machine.dos().prefix_segment();
        machine.dos().resize(prefix, static_cast<uint16_t>(machine.stack_segment() + machine::kStackBytes / 16 - prefix));
        loaded = load_module(kMusicFileName);
    } catch (const pc::Stop& stop) {
        std::fprintf(stderr, "zyk-intro: --info: the machine stopped: %s\n", stop.message.c_str());
        return 1;
    }
    const std::string file = options.module_file ? *options.module_file : (options.machine.dos_dir + "/" + kMusicFileName);
    if (!loaded) {
        const char* why = module_failure == ModuleFailure::cannot_open     ? "cannot open it"
                          : module_failure == ModuleFailure::out_of_memory ? "it does not fit the machine's memory"
                                                                            : "its song plays a pattern beyond the 64 this player holds";
        std::fprintf(stderr, "zyk-intro: --info %s: %s\n", file.c_str(), why);
        return 1;
    }

    const ModuleHeaderRecord& header = ModuleHeader;
    // The 15-instrument layout has no tag: the reader leaves the field zero.
    const std::string tag = printable(header.signature, sizeof header.signature);
    const int instruments = tag.empty() ? 15 : kInstruments;
    uint16_t highest = 0;
    for (const uint8_t pattern : header.orders) {
        if (pattern > highest) highest = pattern;
    }
    const SongPass pass = walk_pass(0);
    const double seconds = pass_seconds(pass);
    uint16_t effects_used = 0;  // bit n: effect n in a played row (effect 0 only with a parameter)
    for (const PassRow& row : pass.rows) {
        for (uint16_t c = 0; c < kChannels; ++c) {
            const PatternCell cell = read_pattern_cell(static_cast<uint16_t>(row.pattern * kPatternBytes + row.row * kRowBytes + c * kCellBytes));
            if (cell.effect != kArpeggio || cell.param != 0) effects_used |= static_cast<uint16_t>(1u << cell.effect);
        }
    }

    std::fprintf(out, "file         %s\n", file.c_str());
    std::fprintf(out, "title        \"%s\"\n", printable(header.title, sizeof header.title).c_str());
    std::fprintf(out, "tag          %s, %d instruments\n", tag.empty() ? "none" : ("\"" + tag + "\"").c_str(), instruments);
    std::fprintf(out, "song length  %u orders:", header.song_length);
    for (int i = 0; i < header.song_length; ++i) std::fprintf(out, " %u", header.orders[i]);
    std::fprintf(out, "\npatterns     %u\n", highest + 1);
    std::fprintf(out, "one pass     %d:%05.2f (%.2f s, %zu rows, at the song's own speed and tempo)\n",
                 static_cast<int>(seconds / 60), std::fmod(seconds, 60.0), seconds, pass.rows.size());
    // The player's ticks are whole output samples, so each replay rate makes the pass a little
    // shorter than the song's own length.
    std::fprintf(out, "as played    ");
    for (const MenuRate& rate : kMenuRates) {
        const uint16_t divisor = rate_key_divisor(static_cast<uint8_t>(rate.key));
        const uint16_t output_rate = static_cast<uint16_t>(hw::kPitHz / divisor);
        const double played = static_cast<double>(pass_samples(pass, output_rate)) * divisor / hw::kPitHz;
        std::fprintf(out, "%s%s Hz %.2f s", &rate == kMenuRates ? "" : ", ", rate.label_hz, played);
    }
    std::fprintf(out, "\n");
    std::fprintf(out, "effects      %s\n", effect_list(effects_used).c_str());

    std::string finetuned;
    std::fprintf(out, "instruments  no. name                    length  loop start+length  volume  finetune\n");
    for (int n = 0; n < instruments; ++n) {
        const InstrumentRecord& record = header.instruments[n];
        const std::string name = printable(record.name, sizeof record.name);
        const uint16_t length = InstrumentTables.sample_length[n];
        if (name.empty() && length == 0) continue;
        char loop[24] = "none";
        if (InstrumentTables.loop_end[n] != kNoLoop) {
            std::snprintf(loop, sizeof loop, "%u+%u", InstrumentTables.loop_end[n] - InstrumentTables.loop_length[n],
                          InstrumentTables.loop_length[n]);
        }
        std::fprintf(out, "             %3d %-22s %7u  %-17s  %6u  %+8d\n", n + 1, name.c_str(), length, loop, record.volume,
                     finetune(record.finetune));
        if (finetune(record.finetune) != 0 && length != 0) finetuned += (finetuned.empty() ? "" : ", ") + std::to_string(n + 1);
    }
    std::string ignored;
    if (!finetuned.empty()) ignored = "finetune (instruments " + finetuned + ")";
    if (effects_used & kIgnoredEffects) {
        if (!ignored.empty()) ignored += "; ";
        ignored += "effects " + effect_list(effects_used & kIgnoredEffects);
    }
    std::fprintf(out, "ignored      %s\n", ignored.empty() ? "nothing this module uses (this player ignores finetune and effects 7, 8, E)"
                                                         : (ignored + ": this player ignores them, so they sound different here").c_str());
    free_module();
    return 0;
}

}  // namespace native
