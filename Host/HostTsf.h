// The text-services framework: stands for the Text Services Framework's
// thread manager, document managers, contexts, message pump, keystroke
// manager, UI element manager, input processor profiles and compartments,
// and for the input processor that works through them.
//
// Linux has no such framework, so this stand-in is driven by a script:
// tests set the active language and profile, the keys the input processor
// eats, the compartments and the candidate and reading elements, and make
// the input processor compose text in the focused document's text store.
// It calls the store as the framework does: it advises its sink, asks for
// locks with RequestLock and edits only inside OnLockGranted, tells the
// store's composition sink of starts, updates and ends, and calls the
// client's sinks (text edit, UI element, profile activation, compartment).
//
// Differences: interfaces are C++ abstract classes with the framework's
// entries in slot order, but ranges and composition views are plain
// {start, length} records, and class factories are replaced by one
// creation call per framework object with a failure switch for tests. One
// thread; nothing is locked.
#pragma once

#include "Host/HostCom.h"
#include "Host/HostInput.h"
#include "Host/HostKeyboard.h"
#include "Host/HostWindow.h"

#include <cstdint>

// Result codes of the text services, with the Windows values (the common
// ones are in HostCom.h).
enum : uint32_t {
    HOST_TS_E_INVALIDPOS = 0x80040200u,
    HOST_TS_E_NOLOCK = 0x80040201u,
    HOST_TS_E_NOLAYOUT = 0x80040206u,
    HOST_TS_E_SYNCHRONOUS = 0x80040208u,
    HOST_TS_S_ASYNC = 0x00040300u,
    HOST_CONNECT_E_NOCONNECTION = 0x80040200u,
    HOST_CONNECT_E_ADVISELIMIT = 0x80040201u,
};

// Lock flags of RequestLock (TS_LF_*), InsertTextAtSelection flags (TF_IAS_*),
// active-end styles (TS_AE_*), candidate-element update flags.
enum : uint32_t {
    HOST_TS_LF_SYNC = 1,
    HOST_TS_LF_READ = 2,
    HOST_TS_LF_READWRITE = 6,
    HOST_TF_IAS_NOQUERY = 1,
    HOST_TF_IAS_QUERYONLY = 2,
    HOST_TS_AE_NONE = 0,
    HOST_TS_AE_START = 1,
    HOST_TS_AE_END = 2,
    HOST_TF_CLUIE_STRING = 8,
    HOST_TS_SS_REGIONS = 2,
};

// Interface and object ids the client and the framework share.
extern const HostGuid HOST_IID_TEXTSTOREACP;
extern const HostGuid HOST_IID_TEXTSTOREACPSINK;
extern const HostGuid HOST_IID_TEXTSTOREACPSERVICES;
extern const HostGuid HOST_IID_COMPOSITIONSINK;
extern const HostGuid HOST_IID_DATAOBJECT;
extern const HostGuid HOST_GUID_COMPARTMENT_OPENCLOSE;
extern const HostGuid HOST_GUID_COMPARTMENT_KOREAN_OPEN;

// Records of the text store interface (TS_SELECTION_ACP, TS_TEXTCHANGE,
// TS_RUNINFO, TS_STATUS, TS_ATTRVAL with a 32-bit value).
struct HostTsSelection {
    int32_t start;
    int32_t end;
    uint32_t activeEnd;
    int32_t interim;
};
struct HostTsTextChange {
    int32_t start;
    int32_t oldEnd;
    int32_t newEnd;
};
struct HostTsRunInfo {
    uint32_t length;
    uint32_t type;   // 0 plain
};
struct HostTsStatus {
    uint32_t dynamicFlags;
    uint32_t staticFlags;
};
struct HostTsAttrVal {
    HostGuid id;
    uint32_t overlap;
    uint32_t value;
};
// A range or composition view: start and length in the document.
struct HostTsfRange {
    int32_t start;
    int32_t length;
};

// ITextStoreACPSink: the framework's side of a text store.
class IHostTextStoreAcpSink : public IHostUnknown {
public:
    virtual HostHResult OnTextChange(uint32_t flags, const HostTsTextChange* change) = 0;
    virtual HostHResult OnSelectionChange() = 0;
    virtual HostHResult OnLayoutChange(uint32_t code, uint32_t view) = 0;
    virtual HostHResult OnStatusChange(uint32_t flags) = 0;
    virtual HostHResult OnAttrsChange(int32_t start, int32_t end, uint32_t count, const HostGuid* ids) = 0;
    virtual HostHResult OnLockGranted(uint32_t lockFlags) = 0;
    virtual HostHResult OnStartEditTransaction() = 0;
    virtual HostHResult OnEndEditTransaction() = 0;

protected:
    ~IHostTextStoreAcpSink() = default;
};

// ITextStoreACP: the text store the client implements.
class IHostTextStoreAcp : public IHostUnknown {
public:
    virtual HostHResult AdviseSink(const HostGuid& iid, IHostUnknown* sink, uint32_t mask) = 0;
    virtual HostHResult UnadviseSink(IHostUnknown* sink) = 0;
    virtual HostHResult RequestLock(uint32_t flags, HostHResult* session) = 0;
    virtual HostHResult GetStatus(HostTsStatus* status) = 0;
    virtual HostHResult QueryInsert(int32_t start, int32_t end, uint32_t count, int32_t* outStart, int32_t* outEnd) = 0;
    virtual HostHResult GetSelection(uint32_t index, uint32_t count, HostTsSelection* out, uint32_t* fetched) = 0;
    virtual HostHResult SetSelection(uint32_t count, const HostTsSelection* selection) = 0;
    virtual HostHResult GetText(int32_t start, int32_t end, char16_t* text, uint32_t textSize, uint32_t* textOut,
                                HostTsRunInfo* runs, uint32_t runSize, uint32_t* runsOut, int32_t* next) = 0;
    virtual HostHResult SetText(uint32_t flags, int32_t start, int32_t end, const char16_t* text, uint32_t count,
                                HostTsTextChange* change) = 0;
    virtual HostHResult GetFormattedText(int32_t start, int32_t end, IHostUnknown** dataObject) = 0;
    virtual HostHResult GetEmbedded(int32_t position, const HostGuid& service, const HostGuid& iid, IHostUnknown** out) = 0;
    virtual HostHResult QueryInsertEmbedded(const HostGuid* service, const void* format, int32_t* insertable) = 0;
    virtual HostHResult InsertEmbedded(uint32_t flags, int32_t start, int32_t end, IHostUnknown* object,
                                       HostTsTextChange* change) = 0;
    virtual HostHResult InsertTextAtSelection(uint32_t flags, const char16_t* text, uint32_t count, int32_t* start,
                                              int32_t* end, HostTsTextChange* change) = 0;
    virtual HostHResult InsertEmbeddedAtSelection(uint32_t flags, IHostUnknown* object, int32_t* start, int32_t* end,
                                                  HostTsTextChange* change) = 0;
    virtual HostHResult RequestSupportedAttrs(uint32_t flags, uint32_t count, const HostGuid* ids) = 0;
    virtual HostHResult RequestAttrsAtPosition(int32_t position, uint32_t count, const HostGuid* ids, uint32_t flags) = 0;
    virtual HostHResult RequestAttrsTransitioningAtPosition(int32_t position, uint32_t count, const HostGuid* ids,
                                                            uint32_t flags) = 0;
    virtual HostHResult FindNextAttrTransition(int32_t start, int32_t halt, uint32_t count, const HostGuid* ids,
                                               uint32_t flags, int32_t* next, int32_t* found, int32_t* offset) = 0;
    virtual HostHResult RetrieveRequestedAttrs(uint32_t count, HostTsAttrVal* values, uint32_t* fetched) = 0;
    virtual HostHResult GetEndACP(int32_t* end) = 0;
    virtual HostHResult GetActiveView(uint32_t* view) = 0;
    virtual HostHResult GetACPFromPoint(uint32_t view, const HostPoint* point, uint32_t flags, int32_t* position) = 0;
    virtual HostHResult GetTextExt(uint32_t view, int32_t start, int32_t end, HostRect* rect, int32_t* clipped) = 0;
    virtual HostHResult GetScreenExt(uint32_t view, HostRect* rect) = 0;
    virtual HostHResult GetWnd(uint32_t view, HHostWnd* wnd) = 0;

protected:
    ~IHostTextStoreAcp() = default;
};

// ITfContextOwnerCompositionSink: told of the input processor's compositions.
class IHostCompositionSink : public IHostUnknown {
public:
    virtual HostHResult OnStartComposition(const HostTsfRange* composition, int32_t* ok) = 0;
    virtual HostHResult OnUpdateComposition(const HostTsfRange* composition, const HostTsfRange* newRange) = 0;
    virtual HostHResult OnEndComposition(const HostTsfRange* composition) = 0;

protected:
    ~IHostCompositionSink() = default;
};

// ---- Framework objects (the client's start-up, activation and shutdown) ------------------

// The objects the client creates or asks for, in its start-up order.
enum HostTsfObject : uint32_t {
    HOST_TSF_THREAD_MGR,
    HOST_TSF_CATEGORY_MGR,
    HOST_TSF_KEYSTROKE_MGR,
    HOST_TSF_MESSAGE_PUMP,
    HOST_TSF_DISPLAY_ATTRIBUTE_MGR,
    HOST_TSF_EMPTY_DOCUMENT,
    HOST_TSF_EDIT_DOCUMENT,
    HOST_TSF_UI_ELEMENT_SINK,
    HOST_TSF_PROFILES,
    HOST_TSF_PROFILE_SINK,
    HOST_TSF_OBJECT_COUNT,
};

// The client's sinks, called by the framework.
struct HostTsfSinks {
    // ITfTextEditSink::OnEndEdit: after an edit session, with the updated
    // display-attribute ranges (atom per range).
    void (*endEdit)(const HostTsfRange* ranges, const uint32_t* atoms, uint32_t count);
    // ITfUIElementSink: begin (set *show), update, end.
    void (*beginElement)(uint32_t id, int32_t* show);
    void (*updateElement)(uint32_t id);
    void (*endElement)(uint32_t id);
    // ITfInputProcessorProfileActivationSink::OnActivated.
    void (*profileActivated)(bool keyboard, bool inputProcessor, uint16_t language, const HostGuid& profile,
                             bool active);
    // ITfCompartmentEventSink::OnChange.
    void (*compartmentChanged)(const HostGuid& compartment);
};

// CoInitialize: true.
bool HostTsfCoInitialize();
// CoUninitialize.
void HostTsfCoUninitialize();
// Creates (or asks for) one framework object: false when its failure switch is on.
bool HostTsfCreate(HostTsfObject object);
// Releases one framework object.
void HostTsfRelease(HostTsfObject object);
// Whether an object is live.
bool HostTsfIsLive(HostTsfObject object);
// Tests: makes creating the object fail.
void HostTsfSetFailure(HostTsfObject object, bool fail);
// Installs (or with null removes) the client's sinks.
void HostTsfSetSinks(const HostTsfSinks* sinks);
// ITfThreadMgrEx::ActivateEx: the client id (non-zero), 0 without a thread manager.
uint32_t HostTsfActivate(uint32_t flags);
// ITfThreadMgr::Deactivate.
void HostTsfDeactivate();
// ITfDocumentMgr::CreateContext + Push on the edit document: advises the
// framework's sink on the store; false without the edit document.
bool HostTsfCreateContext(uint32_t clientId, IHostTextStoreAcp* store);
// Pops the edit document's contexts (the sink is unadvised and the store released).
void HostTsfPopContexts();
// ITfThreadMgr::SetFocus: 0 the empty document, 1 the edit document.
void HostTsfSetFocus(uint32_t document);
// The focused document (0 empty, 1 edit, -1 none).
int32_t HostTsfGetFocus();
// ITfMessagePump::PeekMessageA / GetMessageA (never waiting here).
bool HostTsfPeekMessage(HostMsg* msg, bool remove);
// ITfKeystrokeMgr::TestKeyDown / KeyDown / TestKeyUp / KeyUp: whether the key is eaten.
bool HostTsfTestKey(uint32_t virtualKey, bool down);
bool HostTsfProcessKey(uint32_t virtualKey, bool down);
// The active language (input processor profiles).
uint16_t HostTsfGetLanguage();
// A compartment's value: false when it holds no 32-bit integer.
bool HostTsfGetCompartment(const HostGuid& compartment, uint32_t* value);
// Display attribute class of an atom (category and display attribute
// managers): false for an atom without a display attribute.
bool HostTsfGetAttributeClass(uint32_t atom, uint32_t* attributeClass);

// ITfCandidateListUIElement / ITfReadingInformationUIElement of an element id.
struct HostTsfElement {
    bool candidates;                  // else reading information
    HostGuid guid;                    // the element's description GUID
    uint32_t updatedFlags;
    const char16_t* const* strings;   // candidates, or one reading string
    uint32_t count;
    int32_t selection;                // -1: unavailable
    uint32_t currentPage;
    uint32_t pageStarts[64];
    uint32_t pageCount;
    bool vertical;
    int32_t errorIndex;               // -1: unavailable
};
// The element of that id, null when unknown.
HostTsfElement* HostTsfGetElement(uint32_t id);
// ITfCandidateListUIElementBehavior::Abort / SetSelection (recorded).
void HostTsfElementAbort(uint32_t id);
void HostTsfElementSelect(uint32_t id, uint32_t index);
// ITfContextOwnerCompositionServices::TerminateComposition for every composition.
void HostTsfTerminateComposition();

// ---- The script --------------------------------------------------------------------

// Tests: forgets everything.
void HostTsfReset();
// Activates a keyboard profile (an input processor or a plain layout) and calls the profile sink.
void HostTsfActivateProfile(uint16_t language, bool inputProcessor, const HostGuid& profile);
// Sets a compartment's 32-bit value and calls the compartment sink.
void HostTsfSetCompartment(const HostGuid& compartment, uint32_t value);
// Makes the input processor eat a key (or not).
void HostTsfSetKeyEaten(uint32_t virtualKey, bool eaten);
// The input processor composes in the focused store: asks for an
// asynchronous read-write lock and, once granted, replaces the composition
// (or the selection when none) by text, tells the composition sink and
// ends the edit session with one display-attribute range of atom over the
// text. Returns the RequestLock session result.
HostHResult HostTsfCompose(const char16_t* text, uint32_t atom);
// Commits the composition: the text replaces it and the composition ends.
HostHResult HostTsfCommit(const char16_t* text);
// The input processor moves the selection (as for a reconversion) under a
// read-write lock. Returns the RequestLock session result.
HostHResult HostTsfSelect(int32_t start, int32_t end);
// Shows a UI element (begin, then update): returns its id.
uint32_t HostTsfBeginElement(const HostTsfElement& element);
// Updates a shown element.
void HostTsfUpdateElement(uint32_t id, const HostTsfElement& element);
// Ends a shown element.
void HostTsfEndElement(uint32_t id);
// What the framework's sink was told (tests): lock grants, layout changes, aborts, selections.
uint32_t HostTsfLayoutChanges();
uint32_t HostTsfAborts();
int32_t HostTsfLastSelected();
// Registers an atom's display attribute class (the category manager's GUID atom).
void HostTsfSetAttributeClass(uint32_t atom, uint32_t attributeClass);
