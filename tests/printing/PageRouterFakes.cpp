// The page-command registry's fake router and recording browsers, shared with the page bridge's
// own tests, for the tests here that drive page commands.
#include "tests/Interface/FakeMessageRouter.cpp"
