#pragma once

// The page commands that act on the models (opening, saving, merging, repairing, placing,
// deleting, undoing, mirroring, unit changes and typed transforms) and the bridge's self-test
// "persistent_test"; the handlers themselves are ChromeBrowserCallback functions named after
// their commands, defined beside this header's source. Their long work runs on workers counted
// by WorkerCounter::Shell(), which the shutdown waits for.

#include <chrono>
#include <functional>

// The pause of "persistent_test" between its two answers (1000 ms); tests install their own.
// Set before a self-test starts: a running one keeps the sleeper it began with.
using SelfTestSleeper = std::function<void(std::chrono::milliseconds)>;
void SetSelfTestSleeper(SelfTestSleeper sleeper);

// Test programs: the real sleeper back.
void ResetModelViewCommandsForTests();
