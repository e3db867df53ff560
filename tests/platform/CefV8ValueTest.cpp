/*
 * Checks that script values answer only for the type they hold, and that a function value passes
 * its call on to the handler given at creation. The second test stores a function in the global
 * object of a fresh context, fetches it by key and calls it, so its result shows the path from
 * property to handler and back. Both functions there share one handler, whose lastThis field shows
 * which object the call carried.
 */
#include "platform/cef/CefV8Value.h"
#include "platform/cef/CefV8Context.h"
#include "platform/cef/CefV8Handler.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Answers its name and the number of arguments, or throws for the name "fail".
class EchoHandler : public CefV8Handler {
public:
    bool Execute(const CefString& name, CefRefPtr<CefV8Value> object, const CefV8ValueList& arguments,
                 CefRefPtr<CefV8Value>& retval, CefString& exception) override
    {
        lastThis = object;
        if (name.ToString() == "fail") {
            // Returning true still reports the call as handled; it is the exception text that
            // makes ExecuteFunction give back an empty result.
            exception = CefString("failed");
            return true;
        }
        retval = CefV8Value::CreateString(CefString(name.ToString() + std::to_string(arguments.size())));
        return true;
    }
    CefRefPtr<CefV8Value> lastThis;
};

TEST(CefV8ValueTest, ValuesAnswerOnlyTheirOwnType)
{
    const auto text = CefV8Value::CreateString(CefString("x"));
    const auto number = CefV8Value::CreateInt(7);
    EXPECT_TRUE(text->IsString());
    EXPECT_EQ(text->GetIntValue(), 0);
    EXPECT_EQ(number->GetIntValue(), 7);
    EXPECT_TRUE(number->GetStringValue().empty());
    EXPECT_TRUE(CefV8Value::CreateBool(true)->GetBoolValue());
    EXPECT_TRUE(CefV8Value::CreateUndefined()->IsUndefined());
    EXPECT_FALSE(text->SetValue(CefString("a"), number, V8_PROPERTY_ATTRIBUTE_NONE));
    EXPECT_FALSE(text->GetValue(CefString("a")));
    EXPECT_FALSE(CefV8Value::CreateFunction(CefString(""), new EchoHandler()));
}

TEST(CefV8ValueTest, FunctionsCallTheirHandlerWithThisAndArguments)
{
    CefRefPtr<EchoHandler> handler = new EchoHandler();
    const auto context = CefV8Context::Create();
    const auto global = context->GetGlobal();
    const auto echo = CefV8Value::CreateFunction(CefString("echo"), handler);
    ASSERT_TRUE(global->SetValue(CefString("echo"), echo, V8_PROPERTY_ATTRIBUTE_NONE));
    ASSERT_TRUE(global->HasValue(CefString("echo")));
    EXPECT_TRUE(echo->IsObject());
    EXPECT_EQ(echo->GetFunctionName().ToString(), "echo");

    const auto result = global->GetValue(CefString("echo"))
                            ->ExecuteFunction(global, {CefV8Value::CreateInt(1), CefV8Value::CreateInt(2)});
    ASSERT_TRUE(result);
    // The handler appends the argument count to the name, so two arguments give "echo2".
    EXPECT_EQ(result->GetStringValue().ToString(), "echo2");
    EXPECT_EQ(handler->lastThis.get(), global.get());

    const auto fail = CefV8Value::CreateFunction(CefString("fail"), handler);
    EXPECT_FALSE(fail->ExecuteFunction(global, {}));
    EXPECT_EQ(fail->GetException().ToString(), "failed");
    // The global holds echo, echo holds the handler, and lastThis holds the global. Clearing it
    // breaks this ring of references, which would otherwise keep the objects alive.
    handler->lastThis = nullptr;
}

} // namespace
