/*
 * Checks ClientHooks' ordering rules. Start callbacks run sorted by their StartStep, and callbacks
 * on the same step keep the order they were registered in. A callback registered during runStart
 * waits for a later run. Exit callbacks run only for the ExitPath they were registered under.
 */
#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "client_hooks.h"

using namespace lirune::client;

TEST(ClientHooks, StartStepsRunInStepOrderAndStableWithinAStep)
{
    ClientHooks hooks;
    std::vector<std::string> ran;
    hooks.onStart(StartStep::AutoConnect, [&] { ran.push_back("21"); });
    hooks.onStart(StartStep::RequestHistory, [&] { ran.push_back("18a"); });
    hooks.onStart(StartStep::PlaylistFirstPage, [&] { ran.push_back("4"); });
    hooks.onStart(StartStep::RequestHistory, [&] { ran.push_back("18b"); });
    hooks.onStart(StartStep::VersionLabels, [&] {
        ran.push_back("5");
        // Added while running: not part of this run.
        hooks.onStart(StartStep::EmoticonButtons, [&] { ran.push_back("late"); });
    });
    hooks.runStart();
    EXPECT_EQ(ran, (std::vector<std::string>{"4", "5", "18a", "18b", "21"}));
    // startOrder has one entry per registered start callback, six in all. That includes the
    // EmoticonButtons callback added during the run, listed last with 22, even though it did not
    // run.
    EXPECT_EQ(hooks.startOrder(), (std::vector<int>{4, 5, 18, 18, 21, 22}));
}

TEST(ClientHooks, ExitStepsRunOnlyOnTheirPath)
{
    ClientHooks hooks;
    std::vector<std::string> ran;
    hooks.onExit(ExitPath::CloseButton, [&] { ran.push_back("history"); });
    hooks.onExit(ExitPath::WindowDestroyed, [&] { ran.push_back("lyrics"); });
    hooks.onExit(ExitPath::CloseButton, [&] { ran.push_back("fonts"); });
    hooks.runExit(ExitPath::CloseButton);
    EXPECT_EQ(ran, (std::vector<std::string>{"history", "fonts"}));
    ran.clear();
    hooks.runExit(ExitPath::WindowDestroyed);
    EXPECT_EQ(ran, (std::vector<std::string>{"lyrics"}));
}
