// CtfStore: the text store (CoTextStoreACP) that mirrors the focused edit
// control for the text-services framework, and the data object of its
// formatted text (CtfDataOjb).
#pragma once

#include "Base/rtl/Array.h"
#include "Host/HostTsf.h"

#include <cstdint>
#include <string>

// The text store: the framework's text store interface and its
// composition-owner sink on one object with one reference count (starting at 1).
class CoTextStoreACP final : public IHostTextStoreAcp, public IHostCompositionSink {
public:
    // A store for the game window.
    explicit CoTextStoreACP(HHostWnd wnd);
    CoTextStoreACP(const CoTextStoreACP&) = delete;
    CoTextStoreACP& operator=(const CoTextStoreACP&) = delete;

    HostHResult QueryInterface(const HostGuid& iid, void** out) override;
    uint32_t AddRef() override;
    uint32_t Release() override;

    HostHResult AdviseSink(const HostGuid& iid, IHostUnknown* sink, uint32_t mask) override;
    HostHResult UnadviseSink(IHostUnknown* sink) override;
    HostHResult RequestLock(uint32_t flags, HostHResult* session) override;
    HostHResult GetStatus(HostTsStatus* status) override;
    HostHResult QueryInsert(int32_t start, int32_t end, uint32_t count, int32_t* outStart, int32_t* outEnd) override;
    HostHResult GetSelection(uint32_t index, uint32_t count, HostTsSelection* out, uint32_t* fetched) override;
    HostHResult SetSelection(uint32_t count, const HostTsSelection* selection) override;
    HostHResult GetText(int32_t start, int32_t end, char16_t* text, uint32_t textSize, uint32_t* textOut,
                        HostTsRunInfo* runs, uint32_t runSize, uint32_t* runsOut, int32_t* next) override;
    HostHResult SetText(uint32_t flags, int32_t start, int32_t end, const char16_t* text, uint32_t count,
                        HostTsTextChange* change) override;
    HostHResult GetFormattedText(int32_t start, int32_t end, IHostUnknown** dataObject) override;
    HostHResult GetEmbedded(int32_t position, const HostGuid& service, const HostGuid& iid, IHostUnknown** out) override;
    HostHResult QueryInsertEmbedded(const HostGuid* service, const void* format, int32_t* insertable) override;
    HostHResult InsertEmbedded(uint32_t flags, int32_t start, int32_t end, IHostUnknown* object,
                               HostTsTextChange* change) override;
    HostHResult InsertTextAtSelection(uint32_t flags, const char16_t* text, uint32_t count, int32_t* start,
                                      int32_t* end, HostTsTextChange* change) override;
    HostHResult InsertEmbeddedAtSelection(uint32_t flags, IHostUnknown* object, int32_t* start, int32_t* end,
                                          HostTsTextChange* change) override;
    HostHResult RequestSupportedAttrs(uint32_t flags, uint32_t count, const HostGuid* ids) override;
    HostHResult RequestAttrsAtPosition(int32_t position, uint32_t count, const HostGuid* ids, uint32_t flags) override;
    HostHResult RequestAttrsTransitioningAtPosition(int32_t position, uint32_t count, const HostGuid* ids,
                                                    uint32_t flags) override;
    HostHResult FindNextAttrTransition(int32_t start, int32_t halt, uint32_t count, const HostGuid* ids, uint32_t flags,
                                       int32_t* next, int32_t* found, int32_t* offset) override;
    HostHResult RetrieveRequestedAttrs(uint32_t count, HostTsAttrVal* values, uint32_t* fetched) override;
    HostHResult GetEndACP(int32_t* end) override;
    HostHResult GetActiveView(uint32_t* view) override;
    HostHResult GetACPFromPoint(uint32_t view, const HostPoint* point, uint32_t flags, int32_t* position) override;
    HostHResult GetTextExt(uint32_t view, int32_t start, int32_t end, HostRect* rect, int32_t* clipped) override;
    HostHResult GetScreenExt(uint32_t view, HostRect* rect) override;
    HostHResult GetWnd(uint32_t view, HHostWnd* wnd) override;

    HostHResult OnStartComposition(const HostTsfRange* composition, int32_t* ok) override;
    HostHResult OnUpdateComposition(const HostTsfRange* composition, const HostTsfRange* newRange) override;
    HostHResult OnEndComposition(const HostTsfRange* composition) override;

    // The edit control's text (count units): nothing while a lock is held.
    void SetEditText(const char16_t* units, uint32_t count);
    // The edit control's selection: caret is the active end.
    void SetEditSelection(uint32_t caret, uint32_t anchor, uint32_t active);
    // The edit control's caret rectangle in client coordinates.
    void SetCaretRect(const HostRect& rect);
    // After an edit session: applies the display-attribute ranges (class per
    // range) that end within the composition.
    void ApplyAttributes(const HostTsfRange* ranges, const uint32_t* classes, uint32_t count);
    // The composition snapshot record (allocated; the OS input queue frees it).
    void* Snapshot() const;
    // Ends the composition state (before the framework terminates it).
    void ClearComposing() { composing_ = false; }
    // Read access for the layer and tests.
    std::u16string Text() const;
    int32_t SelectionStart() const { return selStart_; }
    int32_t SelectionEnd() const { return selEnd_; }
    int32_t ActiveEnd() const { return activeEnd_; }
    bool Composing() const { return composing_; }

private:
    ~CoTextStoreACP();

    struct Attr {
        uint32_t state;
        HostGuid id;
        uint32_t current;
        uint32_t defaults;
    };

    int32_t Length() const;
    bool HasLock(uint32_t type) const { return locked_ && (lockType_ & type) != 0; }
    HostHResult Grant(uint32_t flags);
    HostHResult Insert(uint32_t flags, const char16_t* text, uint32_t count, int32_t* start, int32_t* end,
                       HostTsTextChange* change);
    void RequestAttrs(uint32_t count, const HostGuid* ids, uint32_t flags);

    uint32_t refs_ = 1;
    HHostWnd wnd_;
    Array text_;   // UTF-16 units ending with one zero unit
    int32_t selStart_ = 0;
    int32_t selEnd_ = 0;
    int32_t activeEnd_ = 0;
    bool interim_ = false;
    HostRect caret_ {0, 0, 0, 0};
    bool locked_ = false;
    uint32_t lockType_ = 0;
    bool asyncPending_ = false;
    bool textChanged_ = false;
    IHostTextStoreAcpSink* sink_ = nullptr;
    IHostUnknown* services_ = nullptr;
    uint32_t sinkMask_ = 0;
    bool composing_ = false;
    std::u16string compText_;
    int32_t compStart_ = 0;
    int32_t compEnd_ = 0;
    bool attributesValid_ = false;
    uint8_t attributes_[256] = {};
    Attr attrs_[3];
};

// Announces the edit's selection with input event 11 (only while the edit document has focus).
void CtfAnnounceSelection(int32_t activeEnd, int32_t start, int32_t end);
