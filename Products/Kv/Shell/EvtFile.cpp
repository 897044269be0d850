// The file player of playback contexts and the feeding of recorded bytes
// into a context's stream queue (see EvtFile.h).
#include "Products/Kv/Shell/EvtFile.h"

#include "Base/rtl/Ed.h"
#include "Base/rtl/File.h"
#include "Base/rtl/Log.h"
#include "Base/rtl/Str.h"
#include "Products/Kv/Shell/EvtApi.h"
#include "Products/Kv/Shell/EvtQueue.h"
#include "Products/Kv/Shell/EvtRec.h"

#include <cstring>

namespace {

constexpr uint32_t kPathChars = 260;
constexpr uint32_t kMessageChars = 256;

// Open comes first, then exactly one Attach, then Feed; both orders are asserted. The file's bytes
// stay loaded until Destroy, which is the only way to delete the object because the destructor is
// private.
class CEvtFilePlayer final : public IEvtPlayer {
public:
    explicit CEvtFilePlayer(const char16_t* path) { StrCopyW(path_, path, kPathChars); }

    // Reads the whole file into memory and checks its header: 1, or 0 with
    // the reason logged (the file is outside data: a missing, short or
    // foreign file ends the playback's start, never the process).
    uint32_t Open()
    {
        file_ = FileOpen(path_, FILE_OPEN_READ, nullptr);
        if (file_ == nullptr)
            return Refuse("Failed to open playback file '%S'");
        uint32_t size = 0;
        start_ = static_cast<const uint8_t*>(FileLoad(file_, &size));
        // The tests run left to right, so the size is known to cover the header before its bytes
        // are compared or the build number is read from offsets 4 to 7, lowest byte first.
        if (start_ == nullptr || size < EVT_REC_HEADER_SIZE || std::memcmp(start_, "rtve", 4) != 0)
            return Refuse("Invalid playback file '%S'");
        const uint32_t build = start_[4] | start_[5] << 8 | start_[6] << 16 | static_cast<uint32_t>(start_[7]) << 24;
        if (build != EVT_REC_BUILD) {
            char message[kMessageChars];
            StrPrintf(message, kMessageChars, "Incorrect build id for playback file '%S': found %u, expected %u", path_,
                      build, EVT_REC_BUILD);
            // The finished text goes in as an argument, not as the format, so a percent sign in
            // the path is printed as it is.
            LogMsg(LOG_LEVEL_ERROR, "%s", message);
            return 0;
        }
        size_ = size;
        position_ = EVT_REC_HEADER_SIZE;
        return 1;
    }

    void Destroy() override
    {
        // This also cleans up after a failed Open: with no file there is nothing to release, and
        // with a file that did not load only the handle is closed. The unload needs the handle, so
        // it comes first.
        if (file_ != nullptr) {
            if (start_ != nullptr)
                FileUnload(file_, start_);
            HandleClose(file_);
        }
        delete this;
    }

    void Attach(const char16_t* name, CEvtContext* context) override
    {
        (void)name;
        ED_ASSERT(context_ == nullptr);
        ED_ASSERT(context != nullptr);
        context_ = context;
    }

    // Offers everything not yet consumed and moves on by what was taken. Returns 1 when bytes were
    // consumed, 0 at the end of the file or when no whole record could be posted.
    uint32_t Feed(uint32_t pending) override
    {
        (void)pending;
        ED_ASSERT(context_ != nullptr);
        uint32_t length = size_ - position_;
        if (length == 0)
            return 0;
        const uint32_t valid = EvtFeedStream(context_, start_ + position_, &length);
        position_ += length;
        ED_ASSERT(position_ <= size_);
        // A corrupt record ends the replay of the file where it stands; the
        // reader has logged it once.
        if (valid == 0)
            position_ = size_;
        return length != 0 ? 1 : 0;
    }

private:
    uint32_t Refuse(const char* format)
    {
        char message[kMessageChars];
        StrPrintf(message, kMessageChars, format, path_);
        LogMsg(LOG_LEVEL_ERROR, "%s", message);
        return 0;
    }

    ~CEvtFilePlayer() = default;

    CEvtContext* context_ = nullptr;
    // Offset from start_, header included; after Open it stays between EVT_REC_HEADER_SIZE and
    // size_.
    uint32_t position_ = 0;
    uint32_t size_ = 0;
    const uint8_t* start_ = nullptr;
    HFile file_ = nullptr;
    char16_t path_[kPathChars] = {};
};

}  // namespace

IEvtPlayer* EvtFilePlayerCreate(const char16_t* path)
{
    ED_ASSERT(path != nullptr);
    auto* const player = new CEvtFilePlayer(path);
    if (player->Open() != 0)
        return player;
    // Open may have stopped halfway, so the refused player goes through Destroy, which releases
    // whatever was acquired.
    player->Destroy();
    return nullptr;
}

uint32_t EvtFeedStream(CEvtContext* context, const uint8_t* bytes, uint32_t* length)
{
    ED_ASSERT(context != nullptr && length != nullptr);
    ED_ASSERT(bytes != nullptr || *length == 0);
    CEvtQueue* stream = EvtContextStreamQueue(context);
    const uint32_t available = *length;
    uint32_t consumed = 0;
    uint32_t valid = 1;
    for (;;) {
        EvtRecRecord record{};
        const EvtRecReadResult result = EvtRecRead(bytes + consumed, available - consumed, &record);
        if (result == EVT_REC_READ_INVALID)
            valid = 0;
        if (result != EVT_REC_READ_OK)
            break;
        // A record the queue did not take is not counted as consumed. With records of 40 and 24
        // bytes and a refusal of the second, *length becomes 40.
        if (EvtQueuePostRecord(stream, record.type, record.live, record.size, record.data) == 0)
            break;
        consumed += record.length;
    }
    *length = consumed;
    EvtMakeDueNowAlways(context);
    return valid;
}
