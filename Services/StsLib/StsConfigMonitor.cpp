// Configuration-file monitors (see StsConfigMonitor.h).
//
// A file monitor keeps the current content of its file (a counted
// reference, so a delivery in progress keeps its content alive while a
// newer one arrives) and the pending content, loaded after a change and not
// yet delivered. Its subscriber list holds a marker: subscribers after it
// are still due to receive the current content, those before it have it. A
// change makes the pending content current and moves the marker to the
// front; the delivery pass (the monitor's timer callback) then walks the
// marker past each subscriber in turn, delivering without the lock.
//
// One configuration lock guards the table of monitors, every monitor, its
// subscriber list and its content references; it is held only to look up,
// link, unlink and swap. Creating a monitor waits for the watcher's first
// check of the file; that wait holds only the creation lock, never the
// configuration lock, because the watcher thread itself takes the
// configuration lock when another monitor's file changes.
#include "Services/StsLib/StsConfigMonitor.h"

#include "Core/Basics/Assert.h"
#include "Core/Basics/RefCount.h"
#include "Core/Basics/Str.h"
#include "Core/Collections/Array.h"
#include "Core/Collections/Hash.h"
#include "Core/Collections/List.h"
#include "Core/Platform/Common/Log.h"
#include "Core/Platform/Common/Path.h"
#include "Core/Platform/Windows/Common/WinSyncLock.h"
#include "Core/Platform/Windows/Exe/ExeChange.h"
#include "Core/Platform/Windows/Exe/ExeThread.h"
#include "Host/HostThread.h"
#include "Services/Config/Config.h"
#include "Services/RapidXml/RapidXml.h"
#include "Services/StsLib/StsFile.h"
#include "Services/StsLib/StsMain.h"
#include "Services/StsLib/StsTimer.h"

namespace {

// Pool sizes of the parser that holds an XML file's document.
constexpr uint32_t kXmlInitialBytes = 50000;
constexpr uint32_t kXmlChunkBytes = 50000;

CSyncLockStatic s_configLock;   // the configuration lock
CSyncLockStatic s_createLock;   // serialises the creation of monitors

// Creates the wrapper of every element and attribute of a document at once.
// Wrappers are otherwise made on first use, which rewrites the tree (text
// children are joined into their element's value); made here, before any
// delivery, they let subscribers on several threads read one document at
// the same time. The walk is iterative: the tree comes from a file.
void WrapTree(RapidXml::XmlNode* top)
{
    using RapidXml::XmlNode;
    auto nextElement = [](XmlNode* node) {
        while (node != nullptr && node->kind != RapidXml::XML_NODE_ELEMENT)
            node = node->next;
        return node;
    };
    XmlNode* node = top;
    while (node != nullptr) {
        RapidXml::XmlWrap(node);
        for (RapidXml::XmlAttrNode* attr = node->firstAttr; attr != nullptr; attr = attr->next)
            RapidXml::XmlWrapAttr(attr);
        if (XmlNode* child = nextElement(node->firstChild)) {
            node = child;
            continue;
        }
        XmlNode* following = nullptr;
        while (node != top && following == nullptr) {
            following = nextElement(node->next);
            if (following == nullptr)
                node = node->parent;
        }
        node = following;
    }
}

} // namespace

// One loaded content of a file: a profile configuration, or an XML
// document (its text, the parser that owns the tree, and the root).
class CStsConfigRef final : public IRefCount {
public:
    CStsConfigRef(bool xml, uint64_t lastWriteTime) : m_xml(xml), m_lastWriteTime(lastWriteTime) {}

    uint32_t Release() override
    {
        CORE_ASSERT_MSG(m_refCount != 0, "m_refCount.count");
        const int32_t count = CoreAtomicDecrement(&m_refCount);
        if (count == 0)
            delete this;
        return static_cast<uint32_t>(count);
    }
    uint32_t AddRef() override { return static_cast<uint32_t>(CoreAtomicIncrement(&m_refCount)); }
    uint32_t GetRefCount() const override { return static_cast<uint32_t>(m_refCount); }

    // Hands the content to a subscriber.
    void Deliver(IStsConfigNotify* notify) const
    {
        if (m_xml)
            notify->OnConfigXml(m_root);
        else
            notify->OnConfig(m_config);
    }

    Config* m_config = nullptr;
    TFArray<char> m_text;                    // the XML document's text, parsed in place
    RapidXml::CXParser* m_parser = nullptr;
    RapidXml::CXElem* m_root = nullptr;
    const bool m_xml;
    const uint64_t m_lastWriteTime;

private:
    ~CStsConfigRef() override
    {
        ConfigFree(m_config);
        delete m_parser;
    }

    volatile int32_t m_refCount = 0;
};

class StsMonitorFile;

// A subscription: a link in its file monitor's subscriber list. The
// monitor's marker is one too, without a subscriber.
class StsConfigMonitor final : public IStsConfigMonitor {
public:
    StsConfigMonitor(IStsConfigNotify* notify, StsMonitorFile* file) : m_notify(notify), m_file(file) {}
    // Unlinks itself, waiting for a delivery to it on another thread, then
    // tells the subscriber that the subscription has ended.
    ~StsConfigMonitor() override;

    void Unsubscribe() override { delete this; }
    void Redeliver() override;

    TLink m_link;
    IStsConfigNotify* const m_notify;   // null for the marker
    StsMonitorFile* const m_file;
};

// The monitor of one file name.
class StsMonitorFile final : public IChangeNotify, public IStsTimerNotify, public THashKeyStrCmpI<char16_t> {
public:
    explicit StsMonitorFile(const char16_t* name)
        : m_marker(nullptr, this), m_subscribers(CalcLinkOffset(&StsConfigMonitor::m_link))
    {
        StrCopyW(m_name, name, STS_CONFIG_FILE_NAME_CHARS);
        SetString(m_name);
        m_subscribers.LinkNode(&m_marker, LIST_LINK_BEFORE, nullptr);
    }
    ~StsMonitorFile() override { m_marker.m_link.Unlink(); }

    void OnChange(const char16_t* path, uint32_t timeLow, uint32_t timeHigh) override;
    void OnRemoved() override {}
    int32_t OnTimer() override;

    // Loads the file (see the header); null when it cannot be read and
    // emptyAllowed is false.
    CStsConfigRef* Load(const char16_t* path, uint64_t lastWriteTime, bool emptyAllowed) const;

    CHashLink m_hashLink;
    IChangeMonitor* m_changeMonitor = nullptr;
    CStsConfigRef* m_current = nullptr;   // owned reference
    CStsConfigRef* m_pending = nullptr;   // owned reference, or null
    StsConfigMonitor m_marker;
    TList<StsConfigMonitor> m_subscribers;
    char16_t m_name[STS_CONFIG_FILE_NAME_CHARS];
    // The subscriber a delivery pass is handing content to, and its thread.
    StsConfigMonitor* m_passTarget = nullptr;
    uint32_t m_passThread = 0;
};

namespace {

typedef THash<StsMonitorFile, THashKeyStrCmpI<char16_t>> MonitorTable;

// The table of file monitors; made on first use and kept for the life of
// the process (a monitor may outlive static destruction order otherwise).
MonitorTable* s_monitors = nullptr;

// Under the configuration lock.
MonitorTable* Monitors()
{
    if (s_monitors == nullptr)
        s_monitors = new MonitorTable(CalcLinkOffset(&StsMonitorFile::m_hashLink), HASH_MIN_BUCKETS);
    return s_monitors;
}

// Under the configuration lock: the monitor of a (cut) name, or null.
StsMonitorFile* FindMonitor(const char16_t* name)
{
    return Monitors()->Find(THashKeyStrCmpI<char16_t>(name));
}

// Replaces a reference slot's content, releasing the old one.
void SetRef(CStsConfigRef** slot, CStsConfigRef* content)
{
    if (content != nullptr)
        content->AddRef();
    if (*slot != nullptr)
        (*slot)->Release();
    *slot = content;
}

// Frees a content that was never referenced.
void Discard(CStsConfigRef* content)
{
    content->AddRef();
    content->Release();
}

// The monitor of name, created and loaded when there is none yet.
StsMonitorFile* FindOrCreateMonitor(const char16_t* name)
{
    CSyncLockScope create(s_createLock.Get());
    {
        CSyncLockScope scope(s_configLock.Get());
        if (StsMonitorFile* found = FindMonitor(name))
            return found;
    }
    StsMonitorFile* file = new StsMonitorFile(name);
    ChangeMonitorCreate(file->m_name, file, &file->m_changeMonitor);
    // The first check calls OnChange, which loads the first content.
    file->m_changeMonitor->RequestScan(true);
    {
        CSyncLockScope scope(s_configLock.Get());
        if (file->m_current != nullptr) {
            Monitors()->Add(file);
            return file;
        }
    }
    // The watcher gave no first check: load here, as it would have.
    CStsConfigRef* fallback = file->Load(file->m_name, 0, true);
    CSyncLockScope scope(s_configLock.Get());
    if (file->m_current == nullptr)
        SetRef(&file->m_current, fallback);
    else
        Discard(fallback);
    Monitors()->Add(file);
    return file;
}

} // namespace

CStsConfigRef* StsMonitorFile::Load(const char16_t* path, uint64_t lastWriteTime, bool emptyAllowed) const
{
    const char16_t* extension = CorePathFindExtension(m_name);
    if (StrCmpNW(extension, u".xml", -1) == 0) {
        CStsConfigRef* content = new CStsConfigRef(true, lastWriteTime);
        if (!StsFileUtf8(path, &content->m_text, STS_CONFIG_FILE_MAX_BYTES)) {
            if (emptyAllowed) {
                content->m_text.Clear();
                return content;
            }
            Discard(content);
            return nullptr;
        }
        content->m_parser = new RapidXml::CXParser(kXmlInitialBytes, kXmlChunkBytes);
        content->m_root = content->m_parser->XmlParseDoc(content->m_text.Ptr());
        if (content->m_root != nullptr)
            WrapTree(content->m_root->Node());
        else
            CoreLogPrint(2, "StsConfigMonitor: %s, {%S}", content->m_parser->GetErrorText(), path);
        return content;
    }
    TFArray<char16_t> text;
    if (!StsFileText(path, &text, STS_CONFIG_FILE_MAX_BYTES)) {
        if (!emptyAllowed)
            return nullptr;
        text.SetCount(0);
        text.Add(UNICODE_BOM);
        text.Add(u'\0');
        text.SetCount(1);
    }
    CStsConfigRef* content = new CStsConfigRef(false, lastWriteTime);
    content->m_config = ConfigParse(m_name, text.Ptr(), text.Count());
    return content;
}

void StsMonitorFile::OnChange(const char16_t* path, uint32_t timeLow, uint32_t timeHigh)
{
    const uint64_t lastWriteTime = uint64_t{timeHigh} << 32 | timeLow;
    bool first;
    {
        CSyncLockScope scope(s_configLock.Get());
        first = m_current == nullptr;
        if (!first) {
            SetRef(&m_pending, nullptr);
            if (lastWriteTime == m_current->m_lastWriteTime)
                return;
        }
    }
    // Calls come from the one watcher thread, so nothing else loads meanwhile.
    CStsConfigRef* content = Load(path, lastWriteTime, first);
    if (content == nullptr)
        return;   // unreadable: the current content stays
    CSyncLockScope scope(s_configLock.Get());
    if (first) {
        SetRef(&m_current, content);
        return;
    }
    SetRef(&m_pending, content);
    StsTimerSet(this, 0, true);
}

int32_t StsMonitorFile::OnTimer()
{
    SyncLockEnter(s_configLock.Get());
    if (m_pending != nullptr) {
        // Everyone is due for the new content.
        m_subscribers.LinkNode(&m_marker, LIST_LINK_AFTER, nullptr);
        SetRef(&m_current, m_pending);
        SetRef(&m_pending, nullptr);
    }
    CStsConfigRef* content = m_current;
    content->AddRef();
    while (StsConfigMonitor* target = m_subscribers.Next(&m_marker)) {
        m_subscribers.LinkNode(&m_marker, LIST_LINK_AFTER, target);
        m_passTarget = target;
        m_passThread = HostThreadGetCurrentId();
        IStsConfigNotify* notify = target->m_notify;
        SyncLockLeave(s_configLock.Get());
        content->Deliver(notify);
        SyncLockEnter(s_configLock.Get());
        m_passTarget = nullptr;   // the target may be gone already
        m_passThread = 0;
    }
    SyncLockLeave(s_configLock.Get());
    content->Release();
    return STS_TIMER_CANCEL;
}

StsConfigMonitor::~StsConfigMonitor()
{
    if (m_notify == nullptr)
        return;   // the marker: its monitor unlinks it
    {
        CSyncLockScope scope(s_configLock.Get());
        m_link.Unlink();
        // A delivery pass on another thread may be calling this subscriber:
        // its notify must not hear the release (and perhaps free itself)
        // while that call runs. From the delivery itself there is no wait.
        const uint32_t self = HostThreadGetCurrentId();
        while (m_file->m_passTarget == this && m_file->m_passThread != self) {
            SyncLockLeave(s_configLock.Get());
            ThreadSleep(1);
            SyncLockEnter(s_configLock.Get());
        }
    }
    m_notify->OnConfigReleased();
}

void StsConfigMonitor::Redeliver()
{
    CStsConfigRef* content;
    {
        CSyncLockScope scope(s_configLock.Get());
        content = m_file->m_current;
        content->AddRef();
    }
    content->Deliver(m_notify);
    content->Release();
}

IStsConfigMonitor* StsConfigMonitorCreate(const char16_t* fileName, IStsConfigNotify* notify)
{
    CORE_ASSERT(fileName);
    CORE_ASSERT(notify);
    CORE_ASSERT_MSG(StsAppWithConfigFiles(), "StsAppWithConfigFiles()");
    char16_t name[STS_CONFIG_FILE_NAME_CHARS];
    StrCopyW(name, fileName, STS_CONFIG_FILE_NAME_CHARS);

    StsMonitorFile* file = FindOrCreateMonitor(name);
    CStsConfigRef* content;
    {
        CSyncLockScope scope(s_configLock.Get());
        content = file->m_current;
        content->AddRef();
    }
    content->Deliver(notify);

    StsConfigMonitor* monitor = new StsConfigMonitor(notify, file);
    {
        CSyncLockScope scope(s_configLock.Get());
        if (file->m_current == content) {
            // Up to date: before the marker.
            file->m_subscribers.LinkNode(monitor, LIST_LINK_BEFORE, &file->m_marker);
        } else {
            // The content changed meanwhile: due for the newer one.
            file->m_subscribers.LinkNode(monitor, LIST_LINK_BEFORE, nullptr);
            StsTimerSet(file, 0, true);
        }
    }
    content->Release();
    return monitor;
}

void StsConfigMonitorCheckNow(const char16_t* fileName)
{
    CORE_ASSERT(fileName);
    char16_t name[STS_CONFIG_FILE_NAME_CHARS];
    StrCopyW(name, fileName, STS_CONFIG_FILE_NAME_CHARS);
    IChangeMonitor* changeMonitor = nullptr;
    {
        CSyncLockScope scope(s_configLock.Get());
        if (StsMonitorFile* file = FindMonitor(name)) {
            changeMonitor = file->m_changeMonitor;
            changeMonitor->AddRef();
        }
    }
    if (changeMonitor == nullptr)
        return;
    changeMonitor->RequestScan(true);
    changeMonitor->Release();
}

void StsConfigMonitorsShutdown()
{
    for (;;) {
        StsMonitorFile* file;
        {
            CSyncLockScope scope(s_configLock.Get());
            file = Monitors()->Head();
            if (file == nullptr)
                return;
            Monitors()->Remove(file);
        }
        // No change is reported or delivered any more.
        file->m_changeMonitor->Remove();
        StsTimerStop(file);
        for (;;) {
            StsConfigMonitor* subscription = nullptr;
            {
                CSyncLockScope scope(s_configLock.Get());
                for (StsConfigMonitor* node = file->m_subscribers.Head(); node != nullptr;
                     node = file->m_subscribers.Next(node)) {
                    if (node != &file->m_marker) {
                        subscription = node;
                        break;
                    }
                }
            }
            if (subscription == nullptr)
                break;
            delete subscription;
        }
        {
            CSyncLockScope scope(s_configLock.Get());
            SetRef(&file->m_pending, nullptr);
            SetRef(&file->m_current, nullptr);
        }
        file->m_changeMonitor->Release();
        delete file;
    }
}
