// The service's start-up and shutdown (see StsApp.h).
//
// One static application timer runs the current step of the start or stop
// sequence on the timer system's thread; a step returns the delay until the
// timer calls the (possibly new) current step again, 0 for at once, or -1
// for no further call. The caller of StsAppStart and StsAppDestroyConsole
// waits on the application event, which the last step of each sequence sets.
#include "Services/StsLib/StsApp.h"

#include "Core/Basics/Assert.h"
#include "Core/Basics/Str.h"
#include "Core/Platform/Windows/Common/WinSyncLock.h"
#include "Services/Config/Config.h"
#include "Services/StsLib/StsAddressMonitor.h"
#include "Services/StsLib/StsConfigMonitor.h"
#include "Services/StsLib/StsConfigNotify.h"
#include "Services/StsLib/StsPerf.h"
#include "Services/StsLib/StsPort.h"
#include "Services/StsLib/StsTimer.h"

#include <atomic>

namespace {

class CStsAppTimer;
typedef int32_t (*StsAppStep)(CStsAppTimer* timer);

// Runs the steps; follows "StServer.ini" for the shutdown time-out.
class CStsAppTimer final : public IStsTimerNotify, public IStsConfigNotify {
public:
    int32_t OnTimer() override;
    void OnConfigXml(RapidXml::CXElem*) override {}
    void OnConfig(const Config* config) override { StsAppReadConfig(config); }
    void OnConfigReleased() override { m_configMonitor = nullptr; }

    // Makes step current (and names it for the check).
    void SetStep(StsAppStep step, uint32_t stepId)
    {
        m_state.store(step);
        StsAppSetStep(stepId);
    }
    bool HasStep() const { return m_state.load() != nullptr; }
    void ClearStep() { m_state.store(nullptr); }

    // The application event (manual-reset), made on first use.
    HEvent Event();

    IStsConfigMonitor* m_configMonitor = nullptr;

private:
    std::atomic<StsAppStep> m_state{nullptr};
    std::atomic<HEvent> m_event{nullptr};
};

CStsAppTimer s_appTimer;
CSyncLockStatic s_eventLock;

HEvent CStsAppTimer::Event()
{
    CSyncLockScope scope(s_eventLock.Get());
    if (m_event.load() == nullptr)
        m_event.store(EventCreate(false, false));
    CORE_ASSERT(m_event.load());
    return m_event.load();
}

int32_t CStsAppTimer::OnTimer()
{
    StsAppResetShutdownCheck();
    int32_t delay = STS_TIMER_CANCEL;
    if (StsAppStep step = m_state.load())
        delay = step(this);
    StsAppShutdownCheck(STS_APP_TIMER_GRACE_MS);
    return delay;
}

// Arms the application timer at once for step, noting the sequence's start.
void BeginSequence(StsAppStep step, uint32_t stepId)
{
    CORE_ASSERT_MSG(!s_appTimer.HasStep(), "!m_state");
    s_appTimer.SetStep(step, stepId);
    StsAppBeginSequence();
    StsTimerSet(&s_appTimer, 0, false);
}

// ---- Start ------------------------------------------------------------------------------

int32_t StepInitialize(CStsAppTimer* timer)
{
    timer->ClearStep();
    if (StsAppWithConfigFiles()) {
        ServerListSubscribe(nullptr);
        timer->m_configMonitor = StsConfigMonitorCreate(u"StServer.ini", timer);
        StsConfigMonitorCreate(u"StServer.ini", StsPortConfigNotify());
    }
    for (uint32_t i = 0; i < StsAppGetModuleCount(); ++i)
        StsAppGetModule(i)->InitializeApp();
    if (StsAppWithPorts())
        StsPortsOpen();
    StsAppSetStep(STS_APP_STEP_NONE);
    EventSet(timer->Event());
    return STS_TIMER_CANCEL;
}

// ---- Stop -------------------------------------------------------------------------------

int32_t StepClientCleanup(CStsAppTimer* timer);
int32_t StepClientWait(CStsAppTimer* timer);
int32_t StepServerCleanup(CStsAppTimer* timer);
int32_t StepServerWait(CStsAppTimer* timer);
int32_t StepComplete(CStsAppTimer* timer);

int32_t StepBeginStop(CStsAppTimer* timer)
{
    StsConfigMonitorsShutdown();
    if (StsAppWithPorts())
        StsPortsClose();
    StsAppSetStopping();
    timer->SetStep(StepClientCleanup, STS_APP_STEP_CLIENT_CLEANUP);
    return STS_APP_STEP_WAIT_MS;
}

// Every module's cleanup, last to first; the done flags cleared for the wait.
void StartCleanup(bool server)
{
    for (uint32_t i = StsAppGetModuleCount(); i-- > 0;) {
        IStsAppModule* module = StsAppGetModule(i);
        if (server)
            module->ServerStartCleanup();
        else
            module->ClientStartCleanup();
    }
    StsAppClearModulesDone();
}

// Asks every module not yet done, last to first; false when one is not.
bool QueryDestroyed(bool server)
{
    for (uint32_t i = StsAppGetModuleCount(); i-- > 0;) {
        if (StsAppIsModuleDone(i))
            continue;
        IStsAppModule* module = StsAppGetModule(i);
        if (!(server ? module->ServerQueryDestroy() : module->ClientQueryDestroy()))
            return false;
        StsAppSetModuleDone(i);
    }
    return true;
}

int32_t StepClientCleanup(CStsAppTimer* timer)
{
    StartCleanup(false);
    timer->SetStep(StepClientWait, STS_APP_STEP_CLIENT_WAIT);
    return 0;
}

int32_t StepClientWait(CStsAppTimer* timer)
{
    if (!QueryDestroyed(false))
        return STS_APP_STEP_WAIT_MS;
    timer->SetStep(StepServerCleanup, STS_APP_STEP_SERVER_CLEANUP);
    return 0;
}

int32_t StepServerCleanup(CStsAppTimer* timer)
{
    StartCleanup(true);
    timer->SetStep(StepServerWait, STS_APP_STEP_SERVER_WAIT);
    return 0;
}

int32_t StepServerWait(CStsAppTimer* timer)
{
    if (!QueryDestroyed(true))
        return STS_APP_STEP_WAIT_MS;
    timer->SetStep(StepComplete, STS_APP_STEP_COMPLETE);
    return 0;
}

int32_t StepComplete(CStsAppTimer* timer)
{
    timer->ClearStep();
    EventSet(timer->Event());
    return STS_TIMER_CANCEL;
}

} // namespace

void StsAppStart()
{
    StsAppStartIdentity();
    StsTimerStart();
    const HEvent event = s_appTimer.Event();
    BeginSequence(StepInitialize, STS_APP_STEP_INITIALIZE);
    EventWait(event);
    EventReset(event);
}

void StsAppInitializeConsole(const char16_t* programName)
{
    StsAppInitialize(1, programName, 1, APPMODE_CONSOLE_APPLICATION, 0, nullptr);
    StsAppStart();
}

void StsAppDestroyConsole()
{
    CORE_ASSERT_MSG(StsAppGetMode() == APPMODE_CONSOLE_APPLICATION, "s_appMode == APPMODE_CONSOLE_APPLICATION");
    const HEvent event = s_appTimer.Event();
    BeginSequence(StepBeginStop, STS_APP_STEP_BEGIN_STOP);
    EventWait(event);
    StsAddressMonitorsStop();
    StsTimerShutdown();
    StsPerfWriteLog();
}

void StsAppReadConfig(const Config* config)
{
    CORE_ASSERT_MSG(StsAppGetName()[0], "s_appName[0]");
    const uint32_t disable = ConfigFindNumber(config, StsAppGetName(), u"DisableShutdownTimeout", 0, 0);
    StsAppSetShutdownTimeout(disable != 0 ? 0 : STS_APP_SHUTDOWN_TIMEOUT_MS);
}

uint32_t StsAppFormatAddressEntry(char* buffer, uint32_t bufferChars, const StsAddressEntry& entry, uint32_t extra)
{
    CORE_ASSERT(buffer);
    if (bufferChars == 0)
        return 0;
    char text[STS_APP_ADDRESS_ENTRY_CHARS];
    const uint32_t format = AddressGetPort(entry.address) != 0 ? ADDRESS_FORMAT_PORT : ADDRESS_FORMAT_ADDRESS;
    uint32_t length = AddressToStringA(entry.address, STS_SERVER_ADDRESS_CHARS + 1, text, format);
    const uint32_t numbers[5] = {entry.productType, entry.appIndex, entry.deployment, entry.epoch, extra};
    const uint32_t count = extra != 0 ? 5 : 4;
    for (uint32_t i = 0; i < count; ++i) {
        text[length++] = ' ';
        length += static_cast<uint32_t>(StrFromUInt(text + length, sizeof(text) - length, numbers[i]));
    }
    text[length] = 0;
    StrCopy(buffer, text, bufferChars);
    return static_cast<uint32_t>(StrLen(buffer));
}
