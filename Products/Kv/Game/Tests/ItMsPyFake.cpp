// The recording fake of every handler of ItCli.h, MsCli.h and PyCli.h. A
// handler copies its record as far as the record bound of the layout of the
// record's code (looked up in the game protocol's layout tables), so the test
// can compare it with the record the independent codec predicts.
#include "Products/Kv/Game/Tests/ItMsPyFake.h"

#include "Net/Msg/MsgTables.h"
#include "Products/Kv/State/ItCli.h"
#include "Products/Kv/State/MsCli.h"
#include "Products/Kv/State/PyCli.h"

#include <cstdio>
#include <cstring>

namespace {

// The one list behind this fake: Record appends to it, ItMsPyFakeCalls hands it out and
// ItMsPyFakeClear empties it. The item, mission and party handlers therefore share a single order
// of calls, and a test can see how messages of different clients were interleaved. Nothing here
// locks it, so callers keep to one thread at a time.
std::vector<std::string>& Calls()
{
    // A static inside the function is built on the first call, so a handler or a test can use the
    // list at any moment without depending on the order in which the globals of different source
    // files are set up. It then lasts until the process ends, and with it the lines of earlier
    // tests, unless they are cleared.
    static std::vector<std::string> calls;
    // The reference matters: a returned copy would make the push in Record and the clear in
    // ItMsPyFakeClear act on a temporary and leave the stored list as it was.
    return calls;
}

// The receive layout of code in the game protocol's groups, or null.
const MsgDef* FindRecvDef(uint32_t code)
{
    // A plain walk over the groups in index order, ending at the first match. If two game groups
    // both had a receive layout for the code, the one with the lower index would decide the size
    // that Record uses. The search runs again for each recorded call, which costs little at the
    // pace of a test.
    for (uint32_t k = 0; k < MsgTablesGroupCount(); ++k) {
        const MsgTableGroup* group = MsgTablesGroupAt(k);
        // Groups of other protocols are passed over before their tables are searched. A layout
        // found there under the same number would describe another message, and Record would then
        // copy the wrong number of bytes.
        if (group->protocol != MSG_PROTOCOL_GAME)
            continue;
        // Just the group's receive table is searched, since handlers are given received messages.
        // A null result here means that this group does not have the code, so the loop goes on to
        // the next one; the layouts of the game protocol are spread over several groups.
        if (const MsgDef* def = MsgTablesFindDef(group->recv, group->recvCount, code))
            return def;
    }
    // Reached when no game group has the code, or when there are no groups at all. Record accepts
    // this null and falls back to the code's own four bytes.
    return nullptr;
}

// Records "name hex" with the record's bytes up to its layout's bound.
uint32_t Record(const char* name, const void* record)
{
    // The record begins with its message code as a 32-bit value, although the code takes just 16
    // bits on the wire (see Wire in GameMsgTestSupport.h). So the record must have at least four
    // readable bytes, and a null record is not allowed.
    uint32_t code = 0;
    // Copying the bytes avoids reading a uint32_t through a pointer whose type and alignment are
    // unknown here.
    std::memcpy(&code, record, sizeof code);
    // The layout is chosen by the code inside the record, not by the handler's name. If a record
    // reaches the wrong handler, the line therefore shows one handler's name beside another
    // message's code and length.
    const MsgDef* def = FindRecvDef(code);
    // The size is the bound of the record as computed from the layout, not the length of the
    // message that arrived, so the buffer behind record must be readable up to that bound even
    // when a text or list in it is short. Without a layout just the code is kept: on a
    // little-endian machine an unknown code 299 (0x12B) passed to ItCliMsg299 gives "ItCliMsg299
    // 2b010000".
    const uint32_t size = def != nullptr ? MsgLayoutSize(def->codes, def->length, MSG_FIELD_LIMIT_WIDE) : 4;
    // One space parts the name from the hex. Handler names contain no space, so a reader can split
    // the line at the first one.
    std::string line = std::string(name) + " ";
    // The bytes must be viewed as unsigned. With a signed char, 0x80 would be widened to a
    // negative int and printed as ffffff80, which the small buffer below would cut to "ff".
    const auto* bytes = static_cast<const uint8_t*>(record);
    // Bytes are taken in memory order, so a number appears with the machine's byte order:
    // 0x01020304 reads 04030201 on a little-endian machine. The independent codec has to predict
    // the record in that same order for the lines to agree.
    for (uint32_t k = 0; k < size; ++k) {
        // Room for two digits and the terminating zero that snprintf writes.
        char hex[3];
        // The fixed width of two keeps leading zeros, so byte 5 becomes "05" and each byte stays
        // at a known place in the text: byte k starts 2 * k characters after the space.
        std::snprintf(hex, sizeof hex, "%02x", bytes[k]);
        line += hex;
    }
    // The line is stored as text once it is complete, so it stays valid after the caller reuses or
    // frees the record's buffer.
    Calls().push_back(line);
    // The result is the same for each record, whether or not its layout was found. A test notices
    // an unknown code from the short line, not from the return value.
    return 1;
}

} // namespace

// This is the live list, not a snapshot: a later handler call extends it and a clear empties it. A
// test that wants to compare two stages copies the list first, and should not hold a reference to
// one line across further calls, since growth may move the lines.
const std::vector<std::string>& ItMsPyFakeCalls() { return Calls(); }

// Call this before the messages a test wants to look at, because the list survives from one test
// to the next in the same process. References to lines taken earlier are invalid afterwards.
void ItMsPyFakeClear() { Calls().clear(); }

// Each handler from here down just adds its own name to the record it was given. The name comes
// from the function and the code from the record, two separate sources, which is what lets a test
// check that a message was dispatched to the intended handler. The unnamed second argument is not
// logged, so a wrong value there would not show.
uint32_t ItCliMsg299(const void* record, void*) { return Record("ItCliMsg299", record); }
uint32_t ItCliMsg300(const void* record, void*) { return Record("ItCliMsg300", record); }
uint32_t ItCliMsg301(const void* record, void*) { return Record("ItCliMsg301", record); }
uint32_t ItCliMsg302(const void* record, void*) { return Record("ItCliMsg302", record); }
uint32_t ItCliMsg303(const void* record, void*) { return Record("ItCliMsg303", record); }
uint32_t ItCliMsg304(const void* record, void*) { return Record("ItCliMsg304", record); }
uint32_t ItCliMsg305(const void* record, void*) { return Record("ItCliMsg305", record); }
uint32_t ItCliMsg306(const void* record, void*) { return Record("ItCliMsg306", record); }
// The handler numbers are not one closed range: 307, 320, 383 and 397 are skipped. A test that
// walks the numbers should take them from the tables, for example with TableRecvCodes, rather than
// count from 299 to 470.
uint32_t ItCliMsg308(const void* record, void*) { return Record("ItCliMsg308", record); }
uint32_t ItCliMsg309(const void* record, void*) { return Record("ItCliMsg309", record); }
uint32_t ItCliMsg310(const void* record, void*) { return Record("ItCliMsg310", record); }
uint32_t ItCliMsg311(const void* record, void*) { return Record("ItCliMsg311", record); }
uint32_t ItCliMsg312(const void* record, void*) { return Record("ItCliMsg312", record); }
uint32_t ItCliMsg313(const void* record, void*) { return Record("ItCliMsg313", record); }
uint32_t ItCliMsg314(const void* record, void*) { return Record("ItCliMsg314", record); }
uint32_t ItCliMsg315(const void* record, void*) { return Record("ItCliMsg315", record); }
uint32_t ItCliMsg316(const void* record, void*) { return Record("ItCliMsg316", record); }
uint32_t ItCliMsg317(const void* record, void*) { return Record("ItCliMsg317", record); }
uint32_t ItCliMsg318(const void* record, void*) { return Record("ItCliMsg318", record); }
uint32_t ItCliMsg319(const void* record, void*) { return Record("ItCliMsg319", record); }
uint32_t ItCliMsg321(const void* record, void*) { return Record("ItCliMsg321", record); }
uint32_t ItCliMsg322(const void* record, void*) { return Record("ItCliMsg322", record); }
uint32_t ItCliMsg323(const void* record, void*) { return Record("ItCliMsg323", record); }
uint32_t ItCliMsg324(const void* record, void*) { return Record("ItCliMsg324", record); }
uint32_t ItCliMsg325(const void* record, void*) { return Record("ItCliMsg325", record); }
uint32_t ItCliMsg326(const void* record, void*) { return Record("ItCliMsg326", record); }
uint32_t ItCliMsg327(const void* record, void*) { return Record("ItCliMsg327", record); }
uint32_t ItCliMsg328(const void* record, void*) { return Record("ItCliMsg328", record); }
uint32_t ItCliMsg329(const void* record, void*) { return Record("ItCliMsg329", record); }
uint32_t ItCliMsg330(const void* record, void*) { return Record("ItCliMsg330", record); }
uint32_t ItCliMsg331(const void* record, void*) { return Record("ItCliMsg331", record); }
uint32_t ItCliMsg332(const void* record, void*) { return Record("ItCliMsg332", record); }
uint32_t ItCliMsg333(const void* record, void*) { return Record("ItCliMsg333", record); }
uint32_t ItCliMsg334(const void* record, void*) { return Record("ItCliMsg334", record); }
uint32_t ItCliMsg335(const void* record, void*) { return Record("ItCliMsg335", record); }
uint32_t ItCliMsg336(const void* record, void*) { return Record("ItCliMsg336", record); }
uint32_t ItCliMsg337(const void* record, void*) { return Record("ItCliMsg337", record); }
uint32_t ItCliMsg338(const void* record, void*) { return Record("ItCliMsg338", record); }
uint32_t ItCliMsg339(const void* record, void*) { return Record("ItCliMsg339", record); }
uint32_t ItCliMsg340(const void* record, void*) { return Record("ItCliMsg340", record); }
uint32_t ItCliMsg341(const void* record, void*) { return Record("ItCliMsg341", record); }
uint32_t ItCliMsg342(const void* record, void*) { return Record("ItCliMsg342", record); }
uint32_t ItCliMsg343(const void* record, void*) { return Record("ItCliMsg343", record); }
uint32_t ItCliMsg344(const void* record, void*) { return Record("ItCliMsg344", record); }
uint32_t ItCliMsg345(const void* record, void*) { return Record("ItCliMsg345", record); }
uint32_t ItCliMsg346(const void* record, void*) { return Record("ItCliMsg346", record); }
uint32_t ItCliMsg347(const void* record, void*) { return Record("ItCliMsg347", record); }
uint32_t ItCliMsg348(const void* record, void*) { return Record("ItCliMsg348", record); }
uint32_t ItCliMsg349(const void* record, void*) { return Record("ItCliMsg349", record); }
uint32_t ItCliMsg350(const void* record, void*) { return Record("ItCliMsg350", record); }
uint32_t ItCliMsg351(const void* record, void*) { return Record("ItCliMsg351", record); }
uint32_t ItCliMsg352(const void* record, void*) { return Record("ItCliMsg352", record); }
uint32_t ItCliMsg353(const void* record, void*) { return Record("ItCliMsg353", record); }
uint32_t ItCliMsg354(const void* record, void*) { return Record("ItCliMsg354", record); }
uint32_t ItCliMsg355(const void* record, void*) { return Record("ItCliMsg355", record); }
// The mission handlers write to the same list through the same Record, so no separate clear or
// lookup is needed for them. The prefix of the name tells the clients apart in a mixed list.
uint32_t MsCliMsg356(const void* record, void*) { return Record("MsCliMsg356", record); }
uint32_t MsCliMsg357(const void* record, void*) { return Record("MsCliMsg357", record); }
uint32_t MsCliMsg358(const void* record, void*) { return Record("MsCliMsg358", record); }
uint32_t MsCliMsg359(const void* record, void*) { return Record("MsCliMsg359", record); }
uint32_t MsCliMsg360(const void* record, void*) { return Record("MsCliMsg360", record); }
uint32_t MsCliMsg361(const void* record, void*) { return Record("MsCliMsg361", record); }
uint32_t MsCliMsg362(const void* record, void*) { return Record("MsCliMsg362", record); }
uint32_t MsCliMsg363(const void* record, void*) { return Record("MsCliMsg363", record); }
uint32_t MsCliMsg364(const void* record, void*) { return Record("MsCliMsg364", record); }
uint32_t MsCliMsg365(const void* record, void*) { return Record("MsCliMsg365", record); }
uint32_t MsCliMsg366(const void* record, void*) { return Record("MsCliMsg366", record); }
uint32_t MsCliMsg367(const void* record, void*) { return Record("MsCliMsg367", record); }
uint32_t MsCliMsg368(const void* record, void*) { return Record("MsCliMsg368", record); }
uint32_t MsCliMsg369(const void* record, void*) { return Record("MsCliMsg369", record); }
uint32_t MsCliMsg370(const void* record, void*) { return Record("MsCliMsg370", record); }
uint32_t MsCliMsg371(const void* record, void*) { return Record("MsCliMsg371", record); }
uint32_t MsCliMsg372(const void* record, void*) { return Record("MsCliMsg372", record); }
uint32_t MsCliMsg373(const void* record, void*) { return Record("MsCliMsg373", record); }
uint32_t MsCliMsg374(const void* record, void*) { return Record("MsCliMsg374", record); }
uint32_t MsCliMsg375(const void* record, void*) { return Record("MsCliMsg375", record); }
uint32_t MsCliMsg376(const void* record, void*) { return Record("MsCliMsg376", record); }
uint32_t MsCliMsg377(const void* record, void*) { return Record("MsCliMsg377", record); }
uint32_t MsCliMsg378(const void* record, void*) { return Record("MsCliMsg378", record); }
uint32_t MsCliMsg379(const void* record, void*) { return Record("MsCliMsg379", record); }
uint32_t MsCliMsg380(const void* record, void*) { return Record("MsCliMsg380", record); }
uint32_t MsCliMsg381(const void* record, void*) { return Record("MsCliMsg381", record); }
uint32_t MsCliMsg382(const void* record, void*) { return Record("MsCliMsg382", record); }
uint32_t MsCliMsg384(const void* record, void*) { return Record("MsCliMsg384", record); }
uint32_t MsCliMsg385(const void* record, void*) { return Record("MsCliMsg385", record); }
uint32_t MsCliMsg386(const void* record, void*) { return Record("MsCliMsg386", record); }
uint32_t MsCliMsg387(const void* record, void*) { return Record("MsCliMsg387", record); }
uint32_t MsCliMsg388(const void* record, void*) { return Record("MsCliMsg388", record); }
uint32_t MsCliMsg389(const void* record, void*) { return Record("MsCliMsg389", record); }
uint32_t MsCliMsg390(const void* record, void*) { return Record("MsCliMsg390", record); }
uint32_t MsCliMsg391(const void* record, void*) { return Record("MsCliMsg391", record); }
uint32_t MsCliMsg392(const void* record, void*) { return Record("MsCliMsg392", record); }
uint32_t MsCliMsg393(const void* record, void*) { return Record("MsCliMsg393", record); }
uint32_t MsCliMsg394(const void* record, void*) { return Record("MsCliMsg394", record); }
uint32_t MsCliMsg395(const void* record, void*) { return Record("MsCliMsg395", record); }
uint32_t MsCliMsg396(const void* record, void*) { return Record("MsCliMsg396", record); }
uint32_t MsCliMsg398(const void* record, void*) { return Record("MsCliMsg398", record); }
uint32_t MsCliMsg399(const void* record, void*) { return Record("MsCliMsg399", record); }
uint32_t MsCliMsg400(const void* record, void*) { return Record("MsCliMsg400", record); }
uint32_t MsCliMsg401(const void* record, void*) { return Record("MsCliMsg401", record); }
uint32_t MsCliMsg402(const void* record, void*) { return Record("MsCliMsg402", record); }
uint32_t MsCliMsg403(const void* record, void*) { return Record("MsCliMsg403", record); }
uint32_t MsCliMsg404(const void* record, void*) { return Record("MsCliMsg404", record); }
uint32_t MsCliMsg405(const void* record, void*) { return Record("MsCliMsg405", record); }
uint32_t MsCliMsg406(const void* record, void*) { return Record("MsCliMsg406", record); }
uint32_t MsCliMsg407(const void* record, void*) { return Record("MsCliMsg407", record); }
uint32_t MsCliMsg408(const void* record, void*) { return Record("MsCliMsg408", record); }
uint32_t MsCliMsg409(const void* record, void*) { return Record("MsCliMsg409", record); }
uint32_t MsCliMsg410(const void* record, void*) { return Record("MsCliMsg410", record); }
uint32_t MsCliMsg411(const void* record, void*) { return Record("MsCliMsg411", record); }
uint32_t MsCliMsg412(const void* record, void*) { return Record("MsCliMsg412", record); }
uint32_t MsCliMsg413(const void* record, void*) { return Record("MsCliMsg413", record); }
uint32_t MsCliMsg414(const void* record, void*) { return Record("MsCliMsg414", record); }
uint32_t MsCliMsg415(const void* record, void*) { return Record("MsCliMsg415", record); }
uint32_t MsCliMsg416(const void* record, void*) { return Record("MsCliMsg416", record); }
uint32_t MsCliMsg417(const void* record, void*) { return Record("MsCliMsg417", record); }
uint32_t MsCliMsg418(const void* record, void*) { return Record("MsCliMsg418", record); }
// The party handlers close the set. A handler added to one of the three client headers needs a
// line here as well, or a test program whose tables refer to it will not link; its string has to
// repeat the function's name exactly, as the compiler does not compare them.
uint32_t PyCliMsg419(const void* record, void*) { return Record("PyCliMsg419", record); }
uint32_t PyCliMsg420(const void* record, void*) { return Record("PyCliMsg420", record); }
uint32_t PyCliMsg421(const void* record, void*) { return Record("PyCliMsg421", record); }
uint32_t PyCliMsg422(const void* record, void*) { return Record("PyCliMsg422", record); }
uint32_t PyCliMsg423(const void* record, void*) { return Record("PyCliMsg423", record); }
uint32_t PyCliMsg424(const void* record, void*) { return Record("PyCliMsg424", record); }
uint32_t PyCliMsg425(const void* record, void*) { return Record("PyCliMsg425", record); }
uint32_t PyCliMsg426(const void* record, void*) { return Record("PyCliMsg426", record); }
uint32_t PyCliMsg427(const void* record, void*) { return Record("PyCliMsg427", record); }
uint32_t PyCliMsg428(const void* record, void*) { return Record("PyCliMsg428", record); }
uint32_t PyCliMsg429(const void* record, void*) { return Record("PyCliMsg429", record); }
uint32_t PyCliMsg430(const void* record, void*) { return Record("PyCliMsg430", record); }
uint32_t PyCliMsg431(const void* record, void*) { return Record("PyCliMsg431", record); }
uint32_t PyCliMsg432(const void* record, void*) { return Record("PyCliMsg432", record); }
uint32_t PyCliMsg433(const void* record, void*) { return Record("PyCliMsg433", record); }
uint32_t PyCliMsg434(const void* record, void*) { return Record("PyCliMsg434", record); }
uint32_t PyCliMsg435(const void* record, void*) { return Record("PyCliMsg435", record); }
uint32_t PyCliMsg436(const void* record, void*) { return Record("PyCliMsg436", record); }
uint32_t PyCliMsg437(const void* record, void*) { return Record("PyCliMsg437", record); }
uint32_t PyCliMsg438(const void* record, void*) { return Record("PyCliMsg438", record); }
uint32_t PyCliMsg439(const void* record, void*) { return Record("PyCliMsg439", record); }
uint32_t PyCliMsg440(const void* record, void*) { return Record("PyCliMsg440", record); }
uint32_t PyCliMsg441(const void* record, void*) { return Record("PyCliMsg441", record); }
uint32_t PyCliMsg442(const void* record, void*) { return Record("PyCliMsg442", record); }
uint32_t PyCliMsg443(const void* record, void*) { return Record("PyCliMsg443", record); }
uint32_t PyCliMsg444(const void* record, void*) { return Record("PyCliMsg444", record); }
uint32_t PyCliMsg445(const void* record, void*) { return Record("PyCliMsg445", record); }
uint32_t PyCliMsg446(const void* record, void*) { return Record("PyCliMsg446", record); }
uint32_t PyCliMsg447(const void* record, void*) { return Record("PyCliMsg447", record); }
uint32_t PyCliMsg448(const void* record, void*) { return Record("PyCliMsg448", record); }
uint32_t PyCliMsg449(const void* record, void*) { return Record("PyCliMsg449", record); }
uint32_t PyCliMsg450(const void* record, void*) { return Record("PyCliMsg450", record); }
uint32_t PyCliMsg451(const void* record, void*) { return Record("PyCliMsg451", record); }
uint32_t PyCliMsg452(const void* record, void*) { return Record("PyCliMsg452", record); }
uint32_t PyCliMsg453(const void* record, void*) { return Record("PyCliMsg453", record); }
uint32_t PyCliMsg454(const void* record, void*) { return Record("PyCliMsg454", record); }
uint32_t PyCliMsg455(const void* record, void*) { return Record("PyCliMsg455", record); }
uint32_t PyCliMsg456(const void* record, void*) { return Record("PyCliMsg456", record); }
uint32_t PyCliMsg457(const void* record, void*) { return Record("PyCliMsg457", record); }
uint32_t PyCliMsg458(const void* record, void*) { return Record("PyCliMsg458", record); }
uint32_t PyCliMsg459(const void* record, void*) { return Record("PyCliMsg459", record); }
uint32_t PyCliMsg460(const void* record, void*) { return Record("PyCliMsg460", record); }
uint32_t PyCliMsg461(const void* record, void*) { return Record("PyCliMsg461", record); }
uint32_t PyCliMsg462(const void* record, void*) { return Record("PyCliMsg462", record); }
uint32_t PyCliMsg463(const void* record, void*) { return Record("PyCliMsg463", record); }
uint32_t PyCliMsg464(const void* record, void*) { return Record("PyCliMsg464", record); }
uint32_t PyCliMsg465(const void* record, void*) { return Record("PyCliMsg465", record); }
uint32_t PyCliMsg466(const void* record, void*) { return Record("PyCliMsg466", record); }
uint32_t PyCliMsg467(const void* record, void*) { return Record("PyCliMsg467", record); }
uint32_t PyCliMsg468(const void* record, void*) { return Record("PyCliMsg468", record); }
uint32_t PyCliMsg469(const void* record, void*) { return Record("PyCliMsg469", record); }
uint32_t PyCliMsg470(const void* record, void*) { return Record("PyCliMsg470", record); }
