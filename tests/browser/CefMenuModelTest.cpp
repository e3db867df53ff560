/*
 * Checks that a menu model keeps commands and separators in insertion order, and that lookups with
 * no match give fixed fallback values.
 */
#include "platform/cef/CefMenuModel.h"

#include <gtest/gtest.h>

namespace {

TEST(CefMenuModelTest, KeepsEntriesInOrderAndAnswersOutsideIndexesSafely)
{
    CefRefPtr<CefMenuModel> model = new CefMenuModel;
    EXPECT_EQ(model->GetCount(), 0);
    model->AddItem(26500, "&Show DevTools");
    model->AddSeparator();
    model->AddItem(26502, "Inspect Element");
    ASSERT_EQ(model->GetCount(), 3);
    EXPECT_EQ(model->GetCommandIdAt(0), 26500);
    EXPECT_EQ(model->GetLabelAt(0).ToString(), "&Show DevTools");
    EXPECT_EQ(model->GetTypeAt(1), MENUITEMTYPE_SEPARATOR);
    EXPECT_EQ(model->GetCommandIdAt(1), -1);
    EXPECT_EQ(model->GetIndexOf(26502), 2);
    // The separator at index 1 reports -1 as its command id, yet a search for -1 must not find it.
    EXPECT_EQ(model->GetIndexOf(-1), -1);
    // The nearest indexes outside the three entries, one on each side.
    for (const int index : {-1, 3}) {
        EXPECT_EQ(model->GetCommandIdAt(index), -1);
        EXPECT_TRUE(model->GetLabelAt(index).empty());
        EXPECT_EQ(model->GetTypeAt(index), MENUITEMTYPE_NONE);
    }
    EXPECT_TRUE(model->Clear());
    EXPECT_EQ(model->GetCount(), 0);
}

} // namespace
