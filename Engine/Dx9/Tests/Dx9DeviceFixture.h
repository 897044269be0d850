// A fixture with one windowed Direct3D 9 device made through the graphics
// engine on the headless Host, for the modules that work on a device record
// (formats, buffers).
#pragma once

#include "Base/rtl/Handle.h"
#include "Engine/Dx9/Dx9Dev.h"
#include "Engine/Dx9/Tests/Dx9TestUtil.h"
#include "Engine/Gr/GrDev.h"

namespace dx9test {

class Dx9DeviceTest : public Dx9Test {
protected:
    void SetUp() override
    {
        Dx9Test::SetUp();
        device_ = GrDeviceCreate(GR_BACK_END_DX9, 0, nullptr);
        ASSERT_NE(device_, nullptr);
        GrDeviceSetState(device_, 2, GR_STATE_WIDTH, width_);
        GrDeviceSetState(device_, 2, GR_STATE_HEIGHT, height_);
        if (colourDepth_ != 0)
            GrDeviceSetState(device_, 2, GR_STATE_COLOUR_DEPTH, colourDepth_);
        GrDeviceSelectStateSet(device_, 2);
        GrDeviceValidate(device_);
        HHostWnd wnd = GrDeviceGetWindow(device_);
        for (uint32_t slot = 0; slot < Dx9DdiSlotCount(); ++slot)
            if (Dx9DdiDevice(slot) && Dx9DdiDevice(slot)->window == wnd)
                dev_ = Dx9DdiDevice(slot);
        ASSERT_NE(dev_, nullptr);
        ASSERT_NE(dev_->device, nullptr);
    }
    void TearDown() override
    {
        if (device_)
            HandleClose(device_);
        device_ = nullptr;
        Dx9Test::TearDown();
    }
    // The back buffer a fixture asks for (colour depth 0: the default).
    uint32_t width_ = 64, height_ = 48, colourDepth_ = 0;
    HGrDevice device_ = nullptr;
    Dx9Device* dev_ = nullptr;
};

}   // namespace dx9test
