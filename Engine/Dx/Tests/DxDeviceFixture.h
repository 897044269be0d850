// A fixture with one windowed Direct3D 8 device made through the graphics
// engine on the headless Host (its first frame makes the Direct3D device),
// for the modules that work on a device record.
#pragma once

#include "Base/rtl/Handle.h"
#include "Engine/Dx/Tests/DxTestUtil.h"
#include "Engine/Dx/dxint.h"
#include "Engine/Gr/GrDev.h"

namespace dxtest {

class DxDeviceTest : public DxTest {
protected:
    void SetUp() override
    {
        DxTest::SetUp();
        device_ = GrDeviceCreate(GR_BACK_END_DX8, 0, nullptr);
        ASSERT_NE(device_, nullptr);
        GrDeviceSetState(device_, DX_MODE_WINDOWED, GR_STATE_WIDTH, width_);
        GrDeviceSetState(device_, DX_MODE_WINDOWED, GR_STATE_HEIGHT, height_);
        GrDeviceSelectStateSet(device_, DX_MODE_WINDOWED);
        const uint32_t black = 0xFF000000;
        GrDeviceClear(device_, DDI_CLEAR_COLOUR, &black);
        GrDeviceEndFrame(device_);
        HHostWnd wnd = GrDeviceGetWindow(device_);
        for (uint32_t slot = 0; slot < DxDdiSlotCount(); ++slot)
            if (DxDdiDevice(slot) && DxDdiDevice(slot)->window == wnd)
                dev_ = DxDdiDevice(slot);
        ASSERT_NE(dev_, nullptr);
        ASSERT_NE(dev_->device, nullptr);
    }
    void TearDown() override
    {
        if (device_)
            HandleClose(device_);
        device_ = nullptr;
        DxTest::TearDown();
    }
    uint32_t width_ = 64, height_ = 48;   // the back buffer; a derived fixture may change them
    HGrDevice device_ = nullptr;
    DxDevice* dev_ = nullptr;
};

}   // namespace dxtest
