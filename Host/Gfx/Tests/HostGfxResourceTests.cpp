// Resources: buffer lock rules as GL sees them (DISCARD, NOOVERWRITE,
// READONLY), strict reports of lock misuse, video memory (a 1 MB profile
// refuses a second 768 KB DEFAULT buffer, system memory does not count),
// eviction and re-upload, dirty regions (NO_DIRTY_UPDATE, AddDirtyRect,
// UpdateTexture), SetLOD as GL's base level, lockable render targets and
// same-format copies.
#include "HostGfxTestSupport.h"

#include "Host/Gfx/HostGfxProfile.h"

#include <epoxy/gl.h>

#include <cstring>

namespace {

// The bytes GL holds in a buffer.
std::vector<uint8_t> GlBytes(HostGfxCore* core, CHostGfxBuffer* buffer, uint32_t offset, uint32_t size)
{
    std::vector<uint8_t> out(size);
    const uint32_t name = buffer->GlBuffer();
    EXPECT_NE(name, 0u);
    EXPECT_TRUE(HostGfxCoreEnter(core));
    glBindBuffer(GL_COPY_READ_BUFFER, name);
    glGetBufferSubData(GL_COPY_READ_BUFFER, buffer->GlOffset() + offset, size, out.data());
    return out;
}

void Write(CHostGfxBuffer* buffer, uint32_t offset, uint32_t size, uint32_t flags, uint8_t value)
{
    void* data = nullptr;
    ASSERT_EQ(buffer->Lock(offset, size, &data, flags), HOST_S_OK);
    std::memset(data, value, size);
    ASSERT_EQ(buffer->Unlock(), HOST_S_OK);
}

TEST_F(GfxTest, BufferLocksReachGlAsDirect3DPromises)
{
    GfxRef<CHostGfxBuffer> vb;
    ASSERT_EQ(CHostGfxBuffer::Create(core_, false, 256, HOST_D3DUSAGE_DYNAMIC | HOST_D3DUSAGE_WRITEONLY, 0,
                                     HOST_D3DPOOL_DEFAULT, &vb),
              HOST_S_OK);
    EXPECT_EQ(HostGfxCoreVideoMemoryUsed(core_), 256u);
    // DISCARD data is what the next read sees, in GL and through READONLY.
    Write(vb.get(), 0, 256, HOST_D3DLOCK_DISCARD | HOST_D3DLOCK_NOSYSLOCK, 0xA1);
    EXPECT_EQ(GlBytes(core_, vb.get(), 0, 256), std::vector<uint8_t>(256, 0xA1));
    // NOOVERWRITE into an unused range leaves the earlier range intact.
    Write(vb.get(), 0, 128, HOST_D3DLOCK_DISCARD, 0x11);
    Write(vb.get(), 128, 128, HOST_D3DLOCK_NOOVERWRITE | HOST_D3DLOCK_NOSYSLOCK, 0x22);
    std::vector<uint8_t> expect(128, 0x11);
    expect.insert(expect.end(), 128, 0x22);
    EXPECT_EQ(GlBytes(core_, vb.get(), 0, 256), expect);
    // READONLY returns the last bytes and uploads nothing.
    const uint64_t uploads = HostGfxTestGlCounters().uploads;
    void* data = nullptr;
    ASSERT_EQ(vb->Lock(120, 16, &data, HOST_D3DLOCK_READONLY), HOST_S_OK);
    EXPECT_EQ(std::memcmp(data, expect.data() + 120, 16), 0);
    ASSERT_EQ(vb->Unlock(), HOST_S_OK);
    EXPECT_EQ(HostGfxTestGlCounters().uploads, uploads);
    // Each DISCARD gave fresh storage: orphaned, or (buffer storage) the
    // next segment of the buffer's ring.
    EXPECT_EQ(HostGfxTestGlCounters().orphanings + HostGfxTestGlCounters().renames, 2u);
    // Size 0 locks to the end; a range past the end is refused.
    void* whole = nullptr;
    ASSERT_EQ(vb->Lock(64, 0, &whole, HOST_D3DLOCK_READONLY), HOST_S_OK);
    ASSERT_EQ(vb->Unlock(), HOST_S_OK);
    EXPECT_EQ(static_cast<uint8_t*>(whole), vb->Data() + 64);
    EXPECT_EQ(vb->Lock(200, 100, &data, 0), HOST_D3DERR_INVALIDCALL);
    EXPECT_EQ(data, nullptr);
}

TEST_F(GfxTest, StrictModeReportsLockMisuse)
{
    ExpectStrictErrors();
    GfxRef<CHostGfxBuffer> ib;
    ASSERT_EQ(CHostGfxBuffer::Create(core_, true, 64, HOST_D3DUSAGE_WRITEONLY, HOST_D3DFMT_INDEX16,
                                     HOST_D3DPOOL_MANAGED, &ib),
              HOST_S_OK);
    void* data = nullptr;
    // DISCARD on a buffer without DYNAMIC usage: reported, taken as 0.
    ASSERT_EQ(ib->Lock(0, 16, &data, HOST_D3DLOCK_DISCARD), HOST_S_OK);
    std::memset(data, 7, 16);
    ASSERT_EQ(ib->Unlock(), HOST_S_OK);
    EXPECT_EQ(HostGfxTestGlCounters().orphanings, 0u);
    // Unlock without a Lock.
    EXPECT_EQ(ib->Unlock(), HOST_D3DERR_INVALIDCALL);
    // Nested locks: both ranges reach GL at the last Unlock.
    void* second = nullptr;
    ASSERT_EQ(ib->Lock(16, 16, &data, 0), HOST_S_OK);
    ASSERT_EQ(ib->Lock(48, 16, &second, 0), HOST_S_OK);
    std::memset(data, 8, 16);
    std::memset(second, 9, 16);
    ASSERT_EQ(ib->Unlock(), HOST_S_OK);
    ASSERT_EQ(ib->Unlock(), HOST_S_OK);
    const std::vector<uint8_t> gl = GlBytes(core_, ib.get(), 0, 64);
    EXPECT_EQ(gl[0], 7);
    EXPECT_EQ(gl[16], 8);
    EXPECT_EQ(gl[40], 0);
    EXPECT_EQ(gl[63], 9);
    const std::vector<std::string> errors = HostGfxTestStrictErrors();
    ASSERT_EQ(errors.size(), 3u) << Joined(errors);
    EXPECT_NE(errors[0].find("without DYNAMIC"), std::string::npos);
    EXPECT_NE(errors[1].find("Unlock without a Lock"), std::string::npos);
    EXPECT_NE(errors[2].find("nested"), std::string::npos);
    // INDEX32 is not available.
    GfxRef<CHostGfxBuffer> wide;
    EXPECT_EQ(CHostGfxBuffer::Create(core_, true, 64, 0, HOST_D3DFMT_INDEX32, HOST_D3DPOOL_MANAGED, &wide),
              HOST_D3DERR_INVALIDCALL);
}

TEST(GfxMemory, SmallProfileRefusesDefaultBuffersPastItsTotal)
{
    HostGfxTestReset();
    HostGfxProfile small = *HostGfxProfileFind("default");
    small.videoMemory = 1024 * 1024;
    HostGfxTestSetProfile(&small);
    HostGfxCore* core = HostGfxCoreCreate(nullptr);
    ASSERT_NE(core, nullptr);
    EXPECT_EQ(HostGfxCoreVideoMemoryTotal(core), 1024u * 1024u);
    CHostGfxBuffer* first = nullptr;
    CHostGfxBuffer* second = nullptr;
    CHostGfxBuffer* system = nullptr;
    ASSERT_EQ(CHostGfxBuffer::Create(core, false, 768 * 1024, 0x208, 0, HOST_D3DPOOL_DEFAULT, &first), HOST_S_OK);
    EXPECT_EQ(CHostGfxBuffer::Create(core, false, 768 * 1024, 0x208, 0, HOST_D3DPOOL_DEFAULT, &second),
              HOST_D3DERR_OUTOFVIDEOMEMORY);
    EXPECT_EQ(HostHResult(0x8876017Cu), HOST_D3DERR_OUTOFVIDEOMEMORY);
    EXPECT_EQ(second, nullptr);
    ASSERT_EQ(CHostGfxBuffer::Create(core, false, 768 * 1024, 0x218, 0, HOST_D3DPOOL_SYSTEMMEM, &system), HOST_S_OK);
    EXPECT_EQ(system->GlBuffer(), 0u);
    EXPECT_EQ(HostGfxCoreVideoMemoryUsed(core), 768u * 1024u);
    EXPECT_EQ(HostGfxCoreDefaultResources(core), 1u);
    // Releasing the first makes room.
    first->Release();
    EXPECT_EQ(HostGfxCoreVideoMemoryUsed(core), 0u);
    ASSERT_EQ(CHostGfxBuffer::Create(core, false, 768 * 1024, 0x208, 0, HOST_D3DPOOL_DEFAULT, &second), HOST_S_OK);
    second->Release();
    system->Release();
    HostGfxCoreRelease(core);
    HostGfxTestReset();
}

// Fills a managed 8×8 A8R8G8B8 texture with one byte value.
void Fill(CHostGfxTexture* texture, uint8_t value, uint32_t flags)
{
    HostD3dLockedRect locked {};
    ASSERT_EQ(texture->LockRect(0, 0, &locked, nullptr, flags), HOST_S_OK);
    std::memset(locked.bits, value, size_t(locked.pitch) * texture->Height());
    ASSERT_EQ(texture->UnlockRect(0, 0), HOST_S_OK);
}

// What GL samples at the texture's first texel (red channel as a byte).
int Sampled(CHostGfxTexture* texture)
{
    const float at[3] = {0.05f, 0.05f, 0.0f};
    std::vector<float> got;
    EXPECT_TRUE(HostGfxTestSample(texture, at, 1, 0, &got));
    return got.empty() ? -1 : int(got[0] * 255.0f + 0.5f);
}

TEST_F(GfxTest, EvictedManagedTexturesUploadTheirBytesAgain)
{
    GfxRef<CHostGfxTexture> texture;
    ASSERT_EQ(CHostGfxTexture::Create(core_, false, 8, 8, 1, 0, HOST_D3DFMT_A8R8G8B8, HOST_D3DPOOL_MANAGED, &texture),
              HOST_S_OK);
    // Managed memory counts from the upload, not the creation.
    EXPECT_EQ(HostGfxCoreVideoMemoryUsed(core_), 0u);
    Fill(texture.get(), 0x5A, 0);
    EXPECT_EQ(Sampled(texture.get()), 0x5A);
    EXPECT_EQ(HostGfxCoreVideoMemoryUsed(core_), 256u);
    HostGfxCoreEvictManaged(core_);
    EXPECT_EQ(texture->GlTexture(), 0u);
    EXPECT_EQ(HostGfxCoreVideoMemoryUsed(core_), 0u);
    const uint64_t uploads = HostGfxTestGlCounters().uploads;
    EXPECT_EQ(Sampled(texture.get()), 0x5A);
    EXPECT_EQ(HostGfxTestGlCounters().uploads, uploads + 1);
}

TEST_F(GfxTest, NoDirtyUpdateShowsOnlyAfterAddDirtyRect)
{
    GfxRef<CHostGfxTexture> texture;
    ASSERT_EQ(CHostGfxTexture::Create(core_, false, 8, 8, 0, 0, HOST_D3DFMT_A8R8G8B8, HOST_D3DPOOL_MANAGED, &texture),
              HOST_S_OK);
    Fill(texture.get(), 0x10, 0);
    texture->PreLoad();
    EXPECT_EQ(Sampled(texture.get()), 0x10);
    Fill(texture.get(), 0x20, HOST_D3DLOCK_NO_DIRTY_UPDATE);
    EXPECT_EQ(Sampled(texture.get()), 0x10);
    // A READONLY lock does not dirty either.
    Fill(texture.get(), 0x20, HOST_D3DLOCK_READONLY);
    EXPECT_EQ(Sampled(texture.get()), 0x10);
    const HostD3dRect corner {0, 0, 2, 2};
    ASSERT_EQ(texture->AddDirtyRect(0, &corner), HOST_S_OK);
    EXPECT_EQ(Sampled(texture.get()), 0x20);
    const HostD3dRect outside {4, 4, 9, 9};
    EXPECT_EQ(texture->AddDirtyRect(0, &outside), HOST_D3DERR_INVALIDCALL);
    // Without NO_DIRTY_UPDATE an Unlock dirties at once.
    Fill(texture.get(), 0x30, 0);
    EXPECT_EQ(Sampled(texture.get()), 0x30);
}

TEST_F(GfxTest, AddDirtyRectReachesEveryLevel)
{
    GfxRef<CHostGfxTexture> texture;
    ASSERT_EQ(CHostGfxTexture::Create(core_, false, 16, 16, 0, 0, HOST_D3DFMT_L8, HOST_D3DPOOL_MANAGED, &texture),
              HOST_S_OK);
    texture->PreLoad();
    for (uint32_t level = 0; level < texture->LevelCount(); ++level) {
        HostD3dLockedRect locked {};
        ASSERT_EQ(texture->LockRect(0, level, &locked, nullptr, HOST_D3DLOCK_NO_DIRTY_UPDATE), HOST_S_OK);
        std::memset(locked.bits, int(40 + level), size_t(locked.pitch) * texture->Height(level));
        ASSERT_EQ(texture->UnlockRect(0, level), HOST_S_OK);
    }
    // The level-0 rectangle (12, 12)-(16, 16) covers texel (1, 1) of the 2×2
    // level and the only texel of the 1×1 level.
    const HostD3dRect r {12, 12, 16, 16};
    ASSERT_EQ(texture->AddDirtyRect(0, &r), HOST_S_OK);
    for (uint32_t level = 0; level < texture->LevelCount(); ++level) {
        const float inside[3] = {0.9f, 0.9f, 0.0f}, outside[3] = {0.1f, 0.1f, 0.0f};
        std::vector<float> a, b;
        ASSERT_TRUE(HostGfxTestSample(texture.get(), inside, 1, level, &a));
        ASSERT_TRUE(HostGfxTestSample(texture.get(), outside, 1, level, &b));
        EXPECT_EQ(int(a[0] * 255.0f + 0.5f), int(40 + level)) << "level " << level;
        if (texture->Width(level) >= 2) {
            EXPECT_EQ(int(b[0] * 255.0f + 0.5f), 0) << "level " << level;
        }
    }
}

TEST_F(GfxTest, SetLodIsTheBaseLevelAtBind)
{
    GfxRef<CHostGfxTexture> managed, system;
    ASSERT_EQ(CHostGfxTexture::Create(core_, false, 16, 16, 0, 0, HOST_D3DFMT_X8R8G8B8, HOST_D3DPOOL_MANAGED, &managed),
              HOST_S_OK);
    EXPECT_EQ(managed->SetLod(2), 0u);
    EXPECT_EQ(managed->SetLod(9), 2u);   // clamped to the last level
    EXPECT_EQ(managed->GetLod(), 4u);
    managed->SetLod(1);
    const auto base = [&](uint32_t maxMip) {
        managed->Bind(3, maxMip);
        GLint value = -1;
        glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_BASE_LEVEL, &value);
        return value;
    };
    EXPECT_EQ(base(0), 1);
    EXPECT_EQ(base(3), 3);   // MAXMIPLEVEL above the LOD wins
    ASSERT_EQ(CHostGfxTexture::Create(core_, false, 16, 16, 0, 0, HOST_D3DFMT_X8R8G8B8, HOST_D3DPOOL_SYSTEMMEM, &system),
              HOST_S_OK);
    EXPECT_EQ(system->SetLod(2), 0u);   // managed textures only
    EXPECT_EQ(system->GetLod(), 0u);
}

TEST_F(GfxTest, UpdateTextureSendsTheSourcesDirtyRegions)
{
    GfxRef<CHostGfxTexture> source, dest;
    ASSERT_EQ(CHostGfxTexture::Create(core_, false, 8, 8, 1, 0, HOST_D3DFMT_A8R8G8B8, HOST_D3DPOOL_SYSTEMMEM, &source),
              HOST_S_OK);
    ASSERT_EQ(CHostGfxTexture::Create(core_, false, 8, 8, 1, 0, HOST_D3DFMT_A8R8G8B8, HOST_D3DPOOL_DEFAULT, &dest),
              HOST_S_OK);
    HostD3dLockedRect locked {};
    EXPECT_EQ(dest->LockRect(0, 0, &locked, nullptr, 0), HOST_D3DERR_INVALIDCALL);   // DEFAULT, not dynamic
    Fill(source.get(), 0x40, 0);
    ASSERT_EQ(dest->UpdateFrom(source.get()), HOST_S_OK);
    EXPECT_EQ(Sampled(dest.get()), 0x40);
    // Only the region marked since goes across.
    Fill(source.get(), 0x50, HOST_D3DLOCK_NO_DIRTY_UPDATE);
    const HostD3dRect right {4, 0, 8, 8};
    ASSERT_EQ(source->AddDirtyRect(0, &right), HOST_S_OK);
    ASSERT_EQ(dest->UpdateFrom(source.get()), HOST_S_OK);
    GfxRef<CHostGfxSurface> level;
    ASSERT_EQ(dest->GetSurface(0, 0, &level), HOST_S_OK);
    std::vector<uint8_t> rgba;
    ASSERT_TRUE(HostGfxReadPixels8(level.get(), nullptr, &rgba));
    EXPECT_EQ(rgba[0], 0x40);            // texel (0, 0)
    EXPECT_EQ(rgba[7 * 4], 0x50);        // texel (7, 0)
    // Kinds, pools and formats must match.
    EXPECT_EQ(source->UpdateFrom(dest.get()), HOST_D3DERR_INVALIDCALL);
    GfxRef<CHostGfxTexture> other;
    ASSERT_EQ(CHostGfxTexture::Create(core_, false, 8, 8, 1, 0, HOST_D3DFMT_X8R8G8B8, HOST_D3DPOOL_SYSTEMMEM, &other),
              HOST_S_OK);
    EXPECT_EQ(dest->UpdateFrom(other.get()), HOST_D3DERR_INVALIDCALL);
}

TEST_F(GfxTest, RenderTargetsLockCopyAndClear)
{
    GfxRef<CHostGfxSurface> target, locked, image;
    ASSERT_EQ(CHostGfxSurface::CreateRenderTarget(core_, 8, 4, HOST_D3DFMT_X8R8G8B8, false, &target), HOST_S_OK);
    ASSERT_EQ(CHostGfxSurface::CreateRenderTarget(core_, 8, 4, HOST_D3DFMT_A8R8G8B8, true, &locked), HOST_S_OK);
    ASSERT_EQ(CHostGfxSurface::CreatePlain(core_, 8, 4, HOST_D3DFMT_X8R8G8B8, HOST_D3DPOOL_SYSTEMMEM, &image), HOST_S_OK);
    EXPECT_EQ(HostGfxCoreDefaultResources(core_), 2u);
    const float red[4] = {1, 0, 0, 0.5f};
    ASSERT_EQ(HostGfxBlitClear(target.get(), nullptr, red), HOST_S_OK);
    const HostD3dRect corner {6, 2, 8, 4};
    const float blue[4] = {0, 0, 1, 1};
    ASSERT_EQ(HostGfxBlitClear(target.get(), &corner, blue), HOST_S_OK);
    HostD3dLockedRect lr {};
    EXPECT_EQ(target->LockRect(&lr, nullptr, HOST_D3DLOCK_READONLY), HOST_D3DERR_INVALIDCALL);   // not lockable
    // GetRenderTargetData: the same format into system memory; X reads 0xFF.
    ASSERT_EQ(HostGfxBlitCopy(target.get(), nullptr, image.get(), 0, 0), HOST_S_OK);
    ASSERT_EQ(image->LockRect(&lr, nullptr, HOST_D3DLOCK_READONLY), HOST_S_OK);
    const uint8_t* p = static_cast<const uint8_t*>(lr.bits);
    EXPECT_EQ(p[0], 0);
    EXPECT_EQ(p[2], 255);
    EXPECT_EQ(p[3], 255);
    const uint8_t* q = p + 3 * lr.pitch + 7 * 4;
    EXPECT_EQ(q[0], 255);
    EXPECT_EQ(q[2], 0);
    ASSERT_EQ(image->UnlockRect(), HOST_S_OK);
    // Formats must match for a copy.
    EXPECT_EQ(HostGfxBlitCopy(target.get(), nullptr, locked.get(), 0, 0), HOST_D3DERR_INVALIDCALL);
    // A lockable target reads back, and what is written there shows in GL.
    ASSERT_EQ(HostGfxBlitStretch(target.get(), nullptr, locked.get(), nullptr, HOST_D3DTEXF_NONE), HOST_S_OK);
    ASSERT_EQ(locked->LockRect(&lr, nullptr, 0), HOST_S_OK);
    uint8_t* w = static_cast<uint8_t*>(lr.bits);
    EXPECT_EQ(w[2], 255);
    EXPECT_EQ(w[3], 255);   // X8R8G8B8 reads alpha 1 whatever was cleared
    w[0] = 0x12;
    w[1] = 0x34;
    w[2] = 0x56;
    w[3] = 0x78;
    ASSERT_EQ(locked->UnlockRect(), HOST_S_OK);
    GfxRef<CHostGfxSurface> check;
    ASSERT_EQ(HostGfxTestCreateFloatTarget(core_, 8, 4, &check), HOST_S_OK);
    ASSERT_EQ(HostGfxBlitStretch(locked.get(), nullptr, check.get(), nullptr, HOST_D3DTEXF_POINT), HOST_S_OK);
    std::vector<float> f;
    ASSERT_TRUE(HostGfxReadPixels(check.get(), nullptr, &f));
    EXPECT_FLOAT_EQ(f[0], 0x56 / 255.0f);
    EXPECT_FLOAT_EQ(f[2], 0x12 / 255.0f);
    EXPECT_FLOAT_EQ(f[3], 0x78 / 255.0f);
    // Depth surfaces: D16 and D24S8 only; never lockable.
    GfxRef<CHostGfxSurface> depth, bad;
    ASSERT_EQ(CHostGfxSurface::CreateDepthStencil(core_, 8, 4, HOST_D3DFMT_D24S8, &depth), HOST_S_OK);
    EXPECT_EQ(depth->LockRect(&lr, nullptr, 0), HOST_D3DERR_INVALIDCALL);
    const float far[4] = {1.0f, 0.0f, 0.0f, 0.0f};
    EXPECT_EQ(HostGfxBlitClear(depth.get(), nullptr, far), HOST_S_OK);
    EXPECT_EQ(CHostGfxSurface::CreateDepthStencil(core_, 8, 4, HOST_D3DFMT_D32, &bad), HOST_D3DERR_INVALIDCALL);
    EXPECT_EQ(CHostGfxSurface::CreateRenderTarget(core_, 8, 4, HOST_D3DFMT_L8, false, &bad), HOST_D3DERR_INVALIDCALL);
}

TEST_F(GfxTest, ReleasingTheCoreWithLiveResourcesLeavesZombies)
{
    ExpectStrictErrors();
    CHostGfxTexture* texture = nullptr;
    ASSERT_EQ(CHostGfxTexture::Create(core_, false, 4, 4, 1, 0, HOST_D3DFMT_A8R8G8B8, HOST_D3DPOOL_MANAGED, &texture),
              HOST_S_OK);
    texture->PreLoad();
    HostGfxCoreRelease(core_);
    core_ = nullptr;
    const std::vector<std::string> errors = HostGfxTestStrictErrors();
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_NE(errors[0].find("leaked"), std::string::npos);
    // The zombie still locks (its shadow is alive) but has no GL side.
    HostD3dLockedRect locked {};
    EXPECT_EQ(texture->LockRect(0, 0, &locked, nullptr, 0), HOST_S_OK);
    EXPECT_EQ(texture->UnlockRect(0, 0), HOST_S_OK);
    EXPECT_EQ(texture->GlTexture(), 0u);
    EXPECT_EQ(texture->Bind(0, 0), 0u);
    texture->Release();
}

} // namespace
