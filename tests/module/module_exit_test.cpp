// The intro's way out when its music file is there but cannot be held: the same orderly exit as
// for a missing file, with a message that says why.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/pc/hand_back.h"
#include "src/intro/intro.h"
#include "tests/module/module_builder.h"
#include "tests/support/machine_fixture.h"

namespace {

using pc::TraceEntry;

// Mode sets, mask writes, prints and the exit, in order.
std::vector<std::string> exit_story(const std::vector<TraceEntry>& trace) {
    std::vector<std::string> events;
    for (const TraceEntry& e : trace) {
        if (e.kind == TraceEntry::Kind::service && e.port == 0x1000) events.push_back("mode " + std::to_string(e.value));
        if (e.kind == TraceEntry::Kind::port_write && e.port == 0x21) events.push_back("mask " + std::to_string(e.value));
        if (e.kind == TraceEntry::Kind::service && e.port == 0x2109) events.push_back("print");
        if (e.kind == TraceEntry::Kind::service && e.port == 0x214C) events.push_back("exit");
    }
    return events;
}

test::ModuleBuilder playing_pattern_64() {
    test::ModuleBuilder module;
    module.orders[0] = 64;
    return module;
}

// 31 samples of 64 KiB each: about twice the memory a PC has.
test::ModuleBuilder too_big() {
    test::ModuleBuilder module;
    for (auto& instrument : module.instruments) instrument = test::instrument(test::ramp(65534));
    return module;
}

struct ExitCase {
    const char* name;
    test::ModuleBuilder (*module)();
    std::string message;
};

TEST(ModuleExit, AModuleThatCannotBeHeldEndsTheIntroWithItsMessage) {
    const std::vector<ExitCase> cases = {
        {"no memory", too_big, "Error : Not enough memory for music file\n\r"},
        {"pattern 64", playing_pattern_64, "Error : Music file has more than 64 patterns\n\r"},
    };
    for (const ExitCase& c : cases) {
        SCOPED_TRACE(c.name);
        test::TempDir dir;
        dir.write("dd-zyk.zyk", c.module().bytes());
        pc::Config config;
        config.dos_dir = dir.path.string();
        test::MachineFixture m(config, "4c");
        const pc::HandBack before = pc::take_hand_back(m.pc);
        const pc::Stop stop = m.pc.run(run_intro);
        EXPECT_EQ(stop.reason, pc::StopReason::dos_terminate);
        ASSERT_GE(m.console.size(), c.message.size());
        EXPECT_EQ(m.console.substr(m.console.size() - c.message.size()), c.message);
        const std::vector<std::string> story = exit_story(m.pc.trace);
        ASSERT_GE(story.size(), 5u);
        EXPECT_EQ(std::vector<std::string>(story.end() - 5, story.end()),
                  (std::vector<std::string>{"mode 19", "mask 0", "mode 3", "print", "exit"}));
        // The blocks taken before memory ran out are back, and all else as it was but the mask,
        // which the intro leaves clear.
        const std::vector<pc::Difference> found = pc::differences(before, pc::take_hand_back(m.pc));
        EXPECT_EQ(found, (std::vector<pc::Difference>{{"pic_mask", "B8", "00"}})) << pc::describe(found);
    }
}

}  // namespace
