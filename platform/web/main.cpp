// The intro in a web page: the same intro on the same virtual PC as zyk-intro, with the page's
// canvas, sound and keys. page.js writes the module it fetched into the DOS current directory
// before this starts.
#include <emscripten.h>

#include <string>

#include "platform/web/page.h"
#include "src/intro/intro.h"

namespace {

// The address's options, as page.js read them.
EM_JS(int, page_unpaced, (), { return ZykPage.options.unpaced ? 1 : 0; });
EM_JS(int, page_record, (), { return ZykPage.options.record ? 1 : 0; });
EM_JS(double, page_escape_seconds, (), { return ZykPage.options.escapeSeconds; });
EM_JS(double, page_capture_retrace, (), { return ZykPage.options.captureRetrace; });

web::Page* g_page = nullptr;

}  // namespace

extern "C" EMSCRIPTEN_KEEPALIVE void web_key(const char* code, const char* text, int shift, int ctrl, int alt, int down) {
    if (g_page) g_page->key(code, text, {shift != 0, ctrl != 0, alt != 0}, down != 0);
}

int main() {
    web::PageOptions options;
    options.unpaced = page_unpaced() != 0;
    options.record = page_record() != 0;
    if (const double seconds = page_escape_seconds(); seconds >= 0) options.escape_at = pc::from_seconds(seconds);
    options.capture_retrace = static_cast<uint64_t>(page_capture_retrace());

    pc::Config config;
    config.dos_dir = "/dos";
    config.escape_at = options.escape_at;
    pc::Pc machine(config);
    web::Page page(machine, options);
    g_page = &page;
    page.attach();
    const pc::Stop stop = machine.run(run_intro);
    page.finish(stop);
    g_page = nullptr;
    return 0;
}
