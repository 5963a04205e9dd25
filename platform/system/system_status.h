#pragma once

// What the system says about this session right now: sleep, the session's activity, display
// sleep, the power source, the power-saver profile, heat and Reduce Motion. The event sources
// (system_events_qt, thermal_source) write it on the main thread; playback reads it fresh on
// every decision. Every setter posts its notification on the default centre, and only when the
// value really changed, so a re-read that finds the same value costs the listeners nothing.
// Until a source reports, every value is neutral: awake, active, on mains, nominal, motion on.

namespace zorvik {

enum class ThermalState { nominal = 0, fair = 1, serious = 2, critical = 3 };

// The displays sleep when any of these says so.
enum class DisplaySleepSource { xScreenSaver = 1, freedesktopScreenSaver = 2, gnomeScreenSaver = 4 };

// The notifications, one per edge, named after what happened.
namespace SystemNotification {
inline constexpr const char* willSleep = "Zorvik.willSleep";
inline constexpr const char* didWake = "Zorvik.didWake";
inline constexpr const char* screensDidSleep = "Zorvik.screensDidSleep";
inline constexpr const char* screensDidWake = "Zorvik.screensDidWake";
inline constexpr const char* sessionDidResignActive = "Zorvik.sessionDidResignActive";
inline constexpr const char* sessionDidBecomeActive = "Zorvik.sessionDidBecomeActive";
inline constexpr const char* reduceMotionChanged = "Zorvik.reduceMotionChanged";
inline constexpr const char* reduceTransparencyChanged = "Zorvik.reduceTransparencyChanged";
inline constexpr const char* powerSourceChanged = "Zorvik.powerSourceChanged";
inline constexpr const char* powerStateChanged = "Zorvik.powerStateChanged";  // the power-saver profile
inline constexpr const char* thermalStateChanged = "Zorvik.thermalStateChanged";
}  // namespace SystemNotification

class SystemStatus {
public:
    // The process-wide status. Main thread only.
    static SystemStatus& current();

    bool asleep() const { return asleep_; }
    bool sessionInactive() const { return sessionInactive_; }
    bool displaysAsleep() const { return displaysAsleep_; }
    bool onBattery() const { return onBattery_; }
    bool powerSaver() const { return powerSaver_; }
    ThermalState thermalState() const { return thermal_; }
    bool reduceMotion() const { return reduceMotion_; }
    // The desktop asks for high contrast: translucent surfaces turn opaque.
    bool reduceTransparency() const { return reduceTransparency_; }

    void setAsleep(bool value);
    void setSessionInactive(bool value);
    void setDisplaysAsleep(DisplaySleepSource source, bool value);
    void setOnBattery(bool value);
    void setPowerSaver(bool value);
    void setThermalState(ThermalState value);
    void setReduceMotion(bool value);
    void setReduceTransparency(bool value);
    // Every value back to neutral, posting what changes (tests).
    void reset();

private:
    bool asleep_ = false;
    bool sessionInactive_ = false;
    bool displaysAsleep_ = false;
    unsigned displaySleepSources_ = 0;
    bool onBattery_ = false;
    bool powerSaver_ = false;
    ThermalState thermal_ = ThermalState::nominal;
    bool reduceMotion_ = false;
    bool reduceTransparency_ = false;
};

}  // namespace zorvik
