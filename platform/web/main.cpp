// The intro in a web page: the same intro on the same virtual PC as zyk-intro, with the page's
// canvas, sound and keys. page.js writes the module it fetched into the DOS current directory
// before this starts.
#include <emscripten.h>

#include <cstdio>
#include <string>

#include "platform/web/menu_link.h"
#include "platform/web/page.h"
#include "src/intro/intro.h"
#include "src/module/format.h"

namespace {

// The address's options, as page.js read them.
EM_JS(int, page_unpaced, (), { return ZykPage.options.unpaced ? 1 : 0; });
EM_JS(int, page_record, (), { return ZykPage.options.record ? 1 : 0; });
EM_JS(double, page_escape_seconds, (), { return ZykPage.options.escapeSeconds; });
EM_JS(double, page_capture_retrace, (), { return ZykPage.options.captureRetrace; });
EM_JS(int, page_analog, (), { return ZykPage.options.analog === false ? 0 : 1; });

constexpr char kDosDir[] = "/dos";

web::Page* g_page = nullptr;
std::string g_menu_keys;   // the address's answers, as web_menu_answers took them
std::string g_menu_error;

// The module's title as its header holds it, printable ASCII up to the first NUL; empty where
// the file is missing or has none.
std::string module_title(const std::string& path) {
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (!file) return {};
    uint8_t title[kTitleBytes] = {};
    const size_t read = std::fread(title, 1, sizeof title, file);
    std::fclose(file);
    std::string text;
    for (size_t i = 0; i < read && title[i] != 0; ++i) text += title[i] >= 0x20 && title[i] < 0x7F ? static_cast<char>(title[i]) : ' ';
    text.erase(text.find_last_not_of(' ') + 1);
    return text;
}

}  // namespace

// The address's device= and rate=, checked as zyk-intro checks --device and --rate: kept for
// the run, and "" returned, or the reason the menu offers no such choice.
extern "C" EMSCRIPTEN_KEEPALIVE const char* web_menu_answers(const char* device, const char* rate) {
    const web::AddressAnswers answers = web::address_answers(device, rate);
    g_menu_keys = answers.keys;
    g_menu_error = answers.error;
    return g_menu_error.c_str();
}

extern "C" EMSCRIPTEN_KEEPALIVE void web_key(const char* code, const char* text, int shift, int ctrl, int alt, int down) {
    if (g_page) g_page->key(code, text, {shift != 0, ctrl != 0, alt != 0}, down != 0);
}

int main() {
    web::PageOptions options;
    options.unpaced = page_unpaced() != 0;
    options.record = page_record() != 0;
    if (const double seconds = page_escape_seconds(); seconds >= 0) options.escape_at = pc::from_seconds(seconds);
    options.capture_retrace = static_cast<uint64_t>(page_capture_retrace());
    options.menu_keys = g_menu_keys;
    options.module_title = module_title(std::string(kDosDir) + "/" + kMusicFileName);

    pc::Config config;
    config.dos_dir = kDosDir;
    config.escape_at = options.escape_at;
    // Each device through its analog stage, as the launcher plays it, unless the address says
    // analog=off.
    config.analog = page_analog() != 0;
    pc::Pc machine(config);
    web::Page page(machine, options);
    g_page = &page;
    page.attach();
    const pc::Stop stop = machine.run(run_intro);
    page.finish(stop);
    g_page = nullptr;
    return 0;
}
