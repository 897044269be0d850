// UiFlowKit: the fixture the front end's flow tests share: the UI kit's,
// with the preferences started once per process and the switches and the
// interface's start record cleared before each case.
#pragma once

#include <cstring>

#include "Products/Kv/Shell/Param.h"
#include "Products/Kv/Shell/Pref.h"
#include "Products/Kv/Ui/Ui.h"
#include "Products/Kv/UiCtl/Tests/Kit/UiKit.h"

class UiFlowTest : public UiKitTest {
protected:
    void SetUp() override
    {
        UiKitTest::SetUp();
        static const bool prefs = [] {
            PrefInitialize();
            return true;
        }();
        (void)prefs;
        ParamReset();
        std::memset(UiGetStartRecord(), 0, sizeof(MainLoginRecord));
    }
};
