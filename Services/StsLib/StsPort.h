// Port settings: the socket buffer sizes and Nagle setting of every TCP
// connection, by port, and the listening ports of server processes.
//
// Rows are looked up by the remote port of an outgoing connection or by the
// port a connection was accepted on. While no table is loaded (the console
// mode never loads one) every port gets buffers of 65535 and Nagle off. A
// loaded table holds the built-in rows (80, 6112, 6124) and then the
// "[Tcpip] Port = port, aSend, aRecv, aNagle, oSend, oRecv, oNagle" lines of
// "StServer.ini"; a reload pushes the new settings to every live socket and
// listening port. Lookups take a read lock and may run on any thread.
#pragma once

#include "Services/StsLib/StsConfigMonitor.h"
#include "Services/StsLib/StsSocket.h"

#include <cstdint>

// One row of the table.
struct StsPortSettings {
    uint32_t port;
    uint32_t acceptedSend;     // buffer sizes: 0 keeps the system's
    uint32_t acceptedRecv;
    uint32_t acceptedNagle;    // 1 on, 0 off
    uint32_t outgoingSend;
    uint32_t outgoingRecv;
    uint32_t outgoingNagle;
};

// The settings of a port without a row.
constexpr uint32_t STS_PORT_DEFAULT_BUFFER = 65535;
// The range of a non-zero buffer size in a "Tcpip" line.
constexpr uint32_t STS_PORT_BUFFER_MIN = 16384;
constexpr uint32_t STS_PORT_BUFFER_MAX = 1048576;

// The row for port, or the unlisted-port defaults. Read lock; any thread.
StsPortSettings StsPortGetSettings(uint32_t port);

// The process-wide table's configuration subscriber and socket visitor.
class CStsPortConfigNotify : public IStsConfigNotify, public IStsSocketEnum {
public:
    // IStsConfigNotify: rebuilds the table from a parsed "StServer.ini" and
    // pushes it to the listening ports and every socket.
    void OnConfigXml(RapidXml::CXElem* root) override;
    void OnConfig(const Config* config) override;
    void OnConfigReleased() override;
    // IStsSocketEnum: applies the row of the socket's port to it.
    void OnSocket(const StsAddressEntry* address, IStsSocketNotify* notify, IStsSocket* socket) override;
};

// The process-wide subscriber (the service start-up subscribes it to "StServer.ini").
CStsPortConfigNotify* StsPortConfigNotify();
// Drops the loaded table: every port gets the defaults again. Tests and shut-down.
void StsPortTableClear();

// Adds a listening port (port 1-65535, bind address (null: every
// address), listener flag) to the list StsPortsOpen opens. The library
// registers none itself.
void StsPortRegister(uint16_t port, const NetAddress* bindAddress, uint32_t flags);
// Opens every listening port: fatal report "StsPort: can't open port %u"
// when one cannot be opened, "Sts: no ports listed in StServer.ini" when the
// list is empty.
void StsPortsOpen();
// Closes every listening port and waits until the list is empty.
void StsPortsClose();
// Tests: the number of listening-port records, and the port a record's listener really uses.
uint32_t StsPortsCount();
uint16_t StsPortsListenerPort(uint32_t index);
