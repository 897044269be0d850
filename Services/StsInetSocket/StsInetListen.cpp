// The connect-request listener: reads the first request of a connection
// that opened with text and routes the connection to the manager of the
// connection type it names.
#include "Services/StsInetSocket/StsInetListen.h"

#include "Core/Basics/Assert.h"
#include "Core/Basics/Str.h"
#include "Core/Platform/Common/Log.h"
#include "Services/InetMsg/InetMsg.h"
#include "Services/StsLib/StsMain.h"

#include <atomic>
#include <cstring>

namespace {

// Serves both as the bound a prefixed connection type must exceed and as the mask that picks its
// low byte: 300 (0x12C) & 0xFF is 0x2C, so that type is registered under byte 44.
constexpr uint32_t MAX_BYTE = 0xFF;
// The first bytes of text requests ("G", "P", "D"), routed as short-form types.
constexpr uint32_t TEXT_REQUEST_TYPES[3] = {71, 80, 68};
// The listener's message: first pool block and later chunks.
constexpr uint32_t LISTEN_MSG_BYTES = 4000;
constexpr uint32_t LISTEN_MSG_CHUNK_BYTES = 16384;
// The port an address text gets when it names none.
constexpr uint32_t ADDRESS_DEFAULT_PORT = 9;

// Managers now listening, across the whole process. Only the steps from 0 to 1 and from 1 to 0
// touch the shared text-byte registrations, so each StsInetListen needs exactly one matching
// StsInetStopListen. Being atomic, it lets exactly one of several starting threads see the count
// reach 1.
std::atomic<uint32_t> s_listenCount{0};

// Tells a type byte that is really the first letter of a request, and must reach the parser, from
// one that only served the routing.
bool IsTextRequestType(uint32_t type)
{
    for (const uint32_t text : TEXT_REQUEST_TYPES) {
        if (type == text)
            return true;
    }
    return false;
}

// Reads an address text (cut to 53 characters); a port of 9, as an address
// without a port gets, is stored as 0.
bool ParseAddress(const char* text, uint32_t length, NetAddress* address)
{
    if (text == nullptr)
        return false;
    // AddressFromStringA takes no length, so the text is copied and terminated here. A text of 60
    // characters loses its last 7.
    char cut[STS_INET_LISTEN_ADDRESS_CHARS + 1];
    const uint32_t kept = length < STS_INET_LISTEN_ADDRESS_CHARS ? length : STS_INET_LISTEN_ADDRESS_CHARS;
    memcpy(cut, text, kept);
    cut[kept] = '\0';
    if (AddressFromStringA(address, cut, ADDRESS_DEFAULT_PORT) == 0)
        return false;
    if (AddressGetPort(*address) == ADDRESS_DEFAULT_PORT)
        AddressSetPort(0, address);
    return true;
}

// A sender may give -1 instead of a program number and then gets this process's own program. This
// runs before Decoded, so -1 itself does not count as a missing program.
uint32_t ResolveProgram(int32_t program)
{
    return program == -1 ? StsGetProgram() : static_cast<uint32_t>(program);
}

// Clearing first means that a missing name leaves an empty string and a short one leaves no bytes
// of an earlier value behind it.
void CopyProductName(char (&dest)[32], const char* text, uint32_t length)
{
    memset(dest, 0, sizeof(dest));
    if (text != nullptr)
        StrCopyUtf8(dest, sizeof(dest), text, length);
}

// The notify a connection of the socket service reports to (null for others).
IVeyrSocketNotify* NotifyOf(IVeyrSocket* socket)
{
    // A failed cast gives null, which differs from the listener's notify, so OnData then treats
    // the connection as handed over.
    auto* veyr = dynamic_cast<VeyrSocket::CVeyrSocket*>(socket);
    return veyr != nullptr ? veyr->GetNotify() : nullptr;
}

// Both request forms read a missing number as 0, so 0 counts as absent here. A request with type
// 300 and a program but no build is refused.
bool Decoded(const StsInetIdentity& identity)
{
    return identity.connType != 0 && identity.process != 0 && identity.program != 0 && identity.build != 0;
}

// The header form: "X-Sts-Connect: TYPE;part=value;...".
bool DecodeHeader(CInetMsg* msg, StsInetIdentity* identity)
{
    IInetValue* value = msg->FirstValue("X-Sts-Connect");
    if (value == nullptr) {
        // A request without the header is not checked by Decoded: it needs no process or address,
        // and its build and program keep the provisional values taken from the first routing.
        identity->connType = STS_INET_LISTEN_DEFAULT_CONN_TYPE;
        return true;
    }
    // The null part name asks for the leading value, TYPE in the form above; the other values are
    // looked up by part name.
    identity->connType = static_cast<uint32_t>(msg->GetPartInt(value, nullptr, 0));
    identity->address.productType = static_cast<uint32_t>(msg->GetPartInt(value, "product", 0));
    identity->address.appIndex = static_cast<uint32_t>(msg->GetPartInt(value, "index", 0));
    identity->address.deployment = static_cast<uint32_t>(msg->GetPartInt(value, "deployment", 0));
    identity->address.epoch = static_cast<uint32_t>(msg->GetPartInt(value, "epoch", 0));
    identity->notifyFlags = static_cast<uint32_t>(msg->GetPartInt(value, "notify", 0));
    identity->versionFlags = static_cast<uint32_t>(msg->GetPartInt(value, "version", 0));
    identity->process = static_cast<uint32_t>(msg->GetPartInt(value, "process", 0));
    identity->program = ResolveProgram(msg->GetPartInt(value, "program", 0));
    identity->build = static_cast<uint32_t>(msg->GetPartInt(value, "build", 0));
    const char* name = msg->GetPartText(value, "productName");
    CopyProductName(identity->peerProductName, name, name != nullptr ? static_cast<uint32_t>(strlen(name)) : 0);
    // A header without an address part is refused, because the null text makes ParseAddress fail.
    const char* address = msg->GetPartText(value, "address");
    if (!ParseAddress(address, address != nullptr ? static_cast<uint32_t>(strlen(address)) : 0,
                      &identity->address.address))
        return false;
    // A null msg marks a request that still has something for the user:
    // CStsInetSocketNotify::OnAccepted dispatches it after accepting. DecodeXml sets msg instead,
    // since an "Sts/Connect" has done its work once it is decoded.
    identity->msg = nullptr;
    return Decoded(*identity);
}

uint32_t ChildNumber(const RapidXml::CXElem* root, const char* name)
{
    return static_cast<uint32_t>(root->GetChildInt(name, 0));
}

// The XML form: "Sts/Connect" with a "Connect" body.
bool DecodeXml(CInetMsg* msg, StsInetIdentity* identity)
{
    const RapidXml::CXElem* root = msg->GetXmlDoc();
    if (root == nullptr || strcmp(root->Name(), "Connect") != 0)
        return false;
    // The sender's description of itself (ProductType, AppIndex, Deployment, Epoch, Address) goes
    // into identity->address, the peer. Its Conn... elements say whom it wants to reach and fill
    // the fields for this side. BuildConnect writes the same elements from the opposite point of
    // view.
    identity->connType = ChildNumber(root, "ConnType");
    identity->process = ChildNumber(root, "Process");
    identity->address.productType = ChildNumber(root, "ProductType");
    identity->address.appIndex = ChildNumber(root, "AppIndex");
    identity->address.deployment = ChildNumber(root, "Deployment");
    identity->address.epoch = ChildNumber(root, "Epoch");
    identity->notifyFlags = ChildNumber(root, "NotifyFlags");
    identity->versionFlags = ChildNumber(root, "VersionFlags");
    identity->program = ResolveProgram(root->GetChildInt("Program", 0));
    identity->build = ChildNumber(root, "Build");
    uint32_t size = 0;
    const char* name = root->GetChildText("ProductName", &size);
    CopyProductName(identity->peerProductName, name, size);
    identity->productType = ChildNumber(root, "ConnProductType");
    name = root->GetChildText("ConnProductName", &size);
    CopyProductName(identity->productName, name, size);
    identity->appIndex = ChildNumber(root, "ConnAppIndex");
    identity->deployment = ChildNumber(root, "ConnDeployment");
    identity->epoch = ChildNumber(root, "ConnEpoch");
    const char* address = root->GetChildText("Address", &size);
    if (!ParseAddress(address, size, &identity->address.address))
        return false;
    identity->msg = msg;
    return Decoded(*identity);
}

// Reads one connection's first request and routes the connection.
class CStsInetListenNotify final : public IVeyrSocketNotify {
public:
    explicit CStsInetListenNotify(const VeyrAcceptInfo* info) : m_data{}
    {
        // Type, build and program start with what the first routing saw, and the decoders
        // overwrite them where the request says more. Build travels as qualifier 1 and program as
        // qualifier 2, the order OnData uses again when it routes the connection.
        m_data.msg = CInetMsg::Create(LISTEN_MSG_BYTES, LISTEN_MSG_CHUNK_BYTES);
        m_data.identity.netAddresses[0] = info->addresses[0];
        m_data.identity.netAddresses[1] = info->addresses[1];
        m_data.identity.connType = info->type;
        m_data.identity.build = info->qualifier1;
        m_data.identity.program = info->qualifier2;
    }
    // Once a manager's notify has taken the message, m_data.msg is null and the delete does
    // nothing; otherwise the message ends with this object.
    ~CStsInetListenNotify() override { delete m_data.msg; }

    bool OnConnect(IVeyrSocket*, const VeyrConnectInfo*) override { return true; }
    void OnConnectFailed(const VeyrConnectInfo*) override {}
    bool OnAccept(IVeyrSocket*, const VeyrAcceptInfo*) override { return true; }
    void OnListenStopped() override {}
    // Frees an object whose connection ends before a handover. OnData leaves the object alive when
    // it fails, so that this call still finds it.
    void OnDisconnect(IVeyrSocket*) override { delete this; }
    bool OnData(IVeyrSocket* socket, uint32_t bytes, uint8_t* data, uint32_t* consumed) override;

private:
    StsInetDispatchData m_data;
};

bool CStsInetListenNotify::OnData(IVeyrSocket* socket, uint32_t bytes, uint8_t* data, uint32_t* consumed)
{
    bool complete = false;
    if (!m_data.msg->Parse(&complete, consumed, reinterpret_cast<char*>(data), bytes))
        return false;
    // The message keeps what it has parsed so far, and the next OnData goes on with the same
    // request.
    if (!complete)
        return true;
    if (!StsInetDecodeConnect(m_data.msg, &m_data.identity))
        return false;
    // The manager's notify gets this same buffer and the count that Parse has just set, so it
    // reads on right behind the request: of 500 bytes with a request of 320, it starts at offset
    // 320.
    m_data.bytes = bytes;
    m_data.data = data;
    m_data.consumed = consumed;

    const StsInetIdentity& identity = m_data.identity;
    // The routing info describes the dispatch record, not connection bytes, so it gets a counter
    // of its own; the real count travels in m_data.consumed.
    uint32_t localConsumed = 0;
    VeyrAcceptInfo info{};
    info.addresses[0] = identity.netAddresses[0];
    info.addresses[1] = identity.netAddresses[1];
    info.qualifier1 = identity.build;
    info.qualifier2 = identity.program;
    info.port = AddressGetPort(identity.address.address);
    info.type = identity.connType;
    info.bytes = sizeof(StsInetDispatchData);
    info.data = reinterpret_cast<uint8_t*>(&m_data);
    info.consumed = &localConsumed;
    bool result = false;
    if (!VeyrSocketRouteAccepted(&result, socket, VEYR_FORM_CONNECT_REQUEST, &info)) {
        CoreLogPrint(2, "StsInetListen: StsInetListen: no registered service, connType %d, program %d, build %d",
                     static_cast<int32_t>(identity.connType), static_cast<int32_t>(identity.program),
                     static_cast<int32_t>(identity.build));
        return false;
    }
    // The connection now belongs to the manager's socket, which set itself
    // as the connection's notify: this object hears nothing more of it.
    // (A manager that took no socket leaves it to end with this notify.)
    if (m_data.msg == nullptr || NotifyOf(socket) != this)
        delete this;
    // Kept in a local because the object may be gone by now; no member may be used after the
    // delete.
    return result;
}

} // namespace

// The shared listener of text requests.
class CStsInetListen final : public IVeyrSocketNotify {
public:
    bool OnConnect(IVeyrSocket*, const VeyrConnectInfo*) override { return true; }
    void OnConnectFailed(const VeyrConnectInfo*) override {}
    void OnListenStopped() override {}
    void OnDisconnect(IVeyrSocket*) override {}
    bool OnData(IVeyrSocket*, uint32_t, uint8_t*, uint32_t*) override { return true; }

    bool OnAccept(IVeyrSocket* socket, const VeyrAcceptInfo* info) override
    {
        // The notify is installed before it reads anything, because its OnData may hand the
        // connection to a manager and delete the object. Setting it afterwards would replace the
        // manager's notify with a dangling pointer.
        auto* notify = new CStsInetListenNotify(info);
        socket->SetNotify(notify);
        // The routing took a text request's first letter for the type: it
        // belongs to the request.
        if (IsTextRequestType(info->type)) {
            // Type 80 is fed to the parser as "P", and info->data then supplies the rest, such as
            // "OST ...". The letter is not part of info->data, so it is counted in used and not in
            // info->consumed.
            uint8_t first = static_cast<uint8_t>(info->type);
            uint32_t used = 0;
            if (!notify->OnData(socket, 1, &first, &used))
                return false;
        }
        return notify->OnData(socket, info->bytes, info->data, info->consumed);
    }
};

namespace {
CStsInetListen s_listen;
}

bool StsInetDecodeConnect(CInetMsg* msg, StsInetIdentity* identity)
{
    if (strcmp(msg->GetProtocol(), "Sts") == 0 && strcmp(msg->GetCommand(), "Connect") == 0)
        return DecodeXml(msg, identity);
    return DecodeHeader(msg, identity);
}

void StsInetListen(IVeyrSocketNotify* manager, uint32_t connType, uint32_t qualifier1, uint32_t qualifier2,
                   const char16_t* name, uint32_t flags)
{
    if (s_listenCount.fetch_add(1) + 1 == 1) {
        for (const uint32_t type : TEXT_REQUEST_TYPES)
            VeyrSocketListen(VEYR_FORM_SHORT_HEADER, type, &s_listen, 0, 0, u"");
    }
    if ((flags & STS_MGR_FLAG_CONNTYPE_PREFIX) != 0) {
        CORE_ASSERT(connType > MAX_BYTE);
        VeyrSocketListen(VEYR_FORM_SHORT_HEADER, connType & MAX_BYTE, &s_listen, 0, 0, u"");
    }
    // The manager is registered under the connect-request form, the one
    // CStsInetListenNotify::OnData routes to. The shared listener is registered only under the
    // short form, so a routed connection does not come back to it.
    VeyrSocketListen(VEYR_FORM_CONNECT_REQUEST, connType, manager, qualifier1, qualifier2, name);
}

void StsInetStopListen(IVeyrSocketNotify* manager, uint32_t connType, uint32_t qualifier1, uint32_t qualifier2,
                       const char16_t* name, uint32_t flags)
{
    if (s_listenCount.fetch_sub(1) - 1 == 0) {
        for (const uint32_t type : TEXT_REQUEST_TYPES)
            VeyrSocketStopListen(&s_listen, VEYR_FORM_SHORT_HEADER, type, 0, 0, u"");
    }
    if ((flags & STS_MGR_FLAG_CONNTYPE_PREFIX) != 0)
        VeyrSocketStopListen(&s_listen, VEYR_FORM_SHORT_HEADER, connType & MAX_BYTE, 0, 0, u"");
    VeyrSocketStopListen(manager, VEYR_FORM_CONNECT_REQUEST, connType, qualifier1, qualifier2, name);
}

IVeyrSocketNotify* StsInetListenNotify()
{
    return &s_listen;
}

uint32_t StsInetListenCount()
{
    return s_listenCount.load();
}
