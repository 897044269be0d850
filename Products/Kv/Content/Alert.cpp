// The two alert windows: their screens, built on the caller's stack and run
// modally until they end.
#include "Products/Kv/Content/Alert.h"

#include "Base/platform/OsUrl.h"
#include "Products/Kv/Content/AlertCtl.h"
#include "Products/Kv/Content/AlertDlg.h"
#include "Products/Kv/Text/ConstTxtEmb.h"

namespace {

// Built-in texts of the alerts.
constexpr uint32_t kTextTitle = 52;   // "Kavrenth"
constexpr uint32_t kTextYes = 53;
constexpr uint32_t kTextNo = 54;
constexpr uint32_t kTextOk = 55;

constexpr uint32_t kBackground = 0xFFECE9D8u;
constexpr uint32_t kText = 0xFF000000u;
constexpr uint32_t kLinkNormal = 0xFF003399u;
constexpr uint32_t kLinkHover = 0xFFFF3300u;
// The web address is built into a buffer of this many characters.
constexpr uint32_t kAddressLength = 260;

// Does what both windows share before any control exists: the link kind is stored because
// OnCommand needs it when the link is pressed, and the address is written into the caller's buffer
// for use as the link's text. The array reference ties the buffer's size to the length given to
// OsUrlBuild.
void Begin(AlertDialog* alert, uint32_t linkKind, char (&address)[kAddressLength])
{
    alert->linkKind = linkKind;
    OsUrlBuild(linkKind, kAddressLength, address);
    DnDialogInit(alert, ConstGetTxtEmb(kTextTitle), ALERT_SIZE, false);
}

} // namespace

void AlertShow(const char* message, uint32_t linkKind)
{
    AlertDialog alert;
    // Declared beside the dialog so that the link's text stays valid until AlertRun has returned.
    char address[kAddressLength];
    Begin(&alert, linkKind, address);
    // OK carries ALERT_ID_YES, so pressing it closes the window through the same command as Yes;
    // the answer it sets is not read here. The button spans 262 to 338, centred on 300 in the 600
    // wide window.
    DnDialogAddControls(&alert, {
                                    new DnFill(0, {0, 0, 600, 200}, kBackground),
                                    new DnLabel(0, {16, 16, 584, 128}, kText, DN_TEXT_WRAP, message),
                                    new AlertButton(ALERT_ID_YES, {262, 167, 338, 190}, kBackground, kText,
                                                    DN_CTL_DEFAULT_SLOT, ConstGetTxtEmb(kTextOk)),
                                    new AlertLink(ALERT_ID_LINK, {16, 128, 584, 144}, kLinkNormal, kLinkHover, 0,
                                                  address),
                                });
    AlertRun(&alert);
}

uint32_t AlertAsk(const char* message, const char* question, uint32_t linkKind)
{
    AlertDialog alert;
    char address[kAddressLength];
    Begin(&alert, linkKind, address);
    // The question takes the strip from 128 to 144 that holds the link in AlertShow, so here the
    // link sits above it. Yes and No are 76 wide with 8 between them, again centred on 300.
    DnDialogAddControls(&alert, {
                                    new DnFill(0, {0, 0, 600, 200}, kBackground),
                                    new DnLabel(0, {16, 16, 584, 96}, kText, DN_TEXT_WRAP, message),
                                    new DnLabel(0, {16, 128, 584, 144}, kText, DN_TEXT_WRAP, question),
                                    new AlertButton(ALERT_ID_YES, {220, 167, 296, 190}, kBackground, kText,
                                                    DN_CTL_DEFAULT_SLOT, ConstGetTxtEmb(kTextYes)),
                                    new AlertButton(ALERT_ID_NO, {304, 167, 380, 190}, kBackground, kText, 0,
                                                    ConstGetTxtEmb(kTextNo)),
                                    new AlertLink(ALERT_ID_LINK, {16, 96, 584, 128}, kLinkNormal, kLinkHover, 0,
                                                  address),
                                });
    AlertRun(&alert);
    // Starts at 0 and becomes 1 only through the Yes command, so a window closed from outside
    // counts as No.
    return alert.answer;
}
