#include "app/InterfaceScale.h"
#include "app/LivePlatform.h"
#include "app/LogoPreload.h"
#include "platform/AppLog.h"
#include "platform/Display.h"
#include "platform/InstanceLock.h"
#include "platform/Locations.h"
#include "platform/WindowEventPump.h"
#include "ui/ContentSizeLimits.h"
#include "ui/MainComponent.h"
#include "ui/Palette.h"
#include "ui/preview/DesignPreview.h"
#include "ui/settings/RememberedChoices.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdio>

namespace kvl
{
namespace
{
    juce::String firstArgument()
    {
        const auto arguments = juce::JUCEApplicationBase::getCommandLineParameterArray();
        return arguments.isEmpty() ? juce::String() : arguments[0];
    }

    /** The log's first line of a run: what runs, where, on what. */
    juce::String startLine (const juce::String& name, const juce::String& version)
    {
        return "start: " + name + " " + version + ", " + juce::SystemStats::getJUCEVersion() + ", "
               + juce::SystemStats::getOperatingSystemName() + ", emulated Mac at " + platform::root().getFullPathName();
    }
} // namespace

/** The process: one window in normal runs, or a one-shot design preview
    rendered into a PNG file. */
class CenterApplication : public juce::JUCEApplication
{
public:
    const juce::String getApplicationName() override { return "KVL Software Center"; }
    const juce::String getApplicationVersion() override { return "0.2.5"; }

    // The framework's own rule would lock machine-wide (its lock file sits
    // in the system's temporary folder), so that any user's window, or a
    // window of another build on another display, stopped a normal start.
    // initialise applies the rule per user and emulated Mac instead.
    bool moreThanOneInstanceAllowed() override { return true; }

    void initialise (const juce::String&) override
    {
        const auto argument = firstArgument();

        if (isPreviewArgument (argument))
        {
            setApplicationReturnValue (renderPreview (argument));
            quit();
            return;
        }

        // Open until the main window exists (see DisplayConnection).
        const platform::DisplayConnection display;

        if (! display.isOpen())
        {
            std::fprintf (stderr, "%s\n", noDisplayMessage);
            setApplicationReturnValue (1);
            quit();
            return;
        }

        if (! allowsSeveralInstances (argument))
        {
            instanceLock = std::make_unique<platform::InstanceLock> (platform::root());

            // The running instance is left alone, and so is this terminal.
            if (instanceLock->state() == platform::InstanceLock::State::takenElsewhere)
            {
                quit();
                return;
            }
        }

        // Only a window's run keeps the log: previews and a start that ends
        // at once have nothing to explain later.
        platform::openAppLog();
        platform::appLog (startLine (getApplicationName(), getApplicationVersion()));

        const LogoPreload logo;
        livePlatform = std::make_unique<LivePlatform>();
        eventPump = std::make_unique<platform::WindowEventPump>();

        // The remembered scale holds from the first frame on.
        choices = std::make_shared<RememberedChoices> (RememberedChoices::userSettingsFile());
        const int scale = choices->scalePercent().value_or (InterfaceScale::ofDisplay());
        InterfaceScale::apply (scale);
        mainWindow = std::make_unique<Window> (getApplicationName(), choices, scale);
    }

    void shutdown() override
    {
        mainWindow.reset();
        choices.reset();
        eventPump.reset();
        livePlatform.reset();
        platform::appLog ("quit");
        platform::closeAppLog();
    }

    void systemRequestedQuit() override { quit(); }

    /** The main window; its content is the live main view. */
    class Window : public juce::DocumentWindow
    {
    public:
        Window (const juce::String& title, std::shared_ptr<RememberedChoices> choices, int scale)
            : juce::DocumentWindow (title, palette::bg, juce::DocumentWindow::allButtons, false)
        {
            // Put on the desktop once, when complete: with a native title bar,
            // choosing that bar and making the window resizable would each
            // destroy the native window it had by then and create another.
            setUsingNativeTitleBar (true);
            setResizable (true, false);

            // The keyboard goes to the view, where Tab finds its controls.
            setWantsKeyboardFocus (false);

            auto view = std::make_unique<MainComponent> (true);
            view->rememberChoicesIn (std::move (choices));
            view->showScale (scale);
            view->onScaleChosen = [this] (int percent)
            { rescale (percent); };
            setContentOwned (view.release(), true);
            centreWithSize (1160, 800);
            addToDesktop();
            setVisible (true);
        }

        void closeButtonPressed() override
        {
            juce::JUCEApplicationBase::getInstance()->systemRequestedQuit();
        }

    private:
        /** The view keeps its size in design pixels; the window grows or
            shrinks on the screen around it, and so do its size limits. */
        void rescale (int percent)
        {
            const int width = getWidth(), height = getHeight();
            InterfaceScale::apply (percent);
            limits.rescaled();
            centreWithSize (width, height);
        }

        ContentSizeLimits limits { *this, { 980, 720 }, { 1800, 1200 } };

        // Without one the framework shows no tooltips, such as the hints of
        // the install buttons. It lives on the desktop, outside the view's
        // own stack of children.
        juce::TooltipWindow tooltipWindow;
    };

private:
    static constexpr const char* noDisplayMessage =
        "KVL Software Center: no display is available (DISPLAY is unset or its X server cannot be reached); "
        "to run it without a screen, start it under a virtual display: xvfb-run -a kvl-software-center";

    std::unique_ptr<platform::InstanceLock> instanceLock;
    std::shared_ptr<RememberedChoices> choices;
    std::unique_ptr<LivePlatform> livePlatform;
    std::unique_ptr<platform::WindowEventPump> eventPump;
    std::unique_ptr<Window> mainWindow;
};
} // namespace kvl

START_JUCE_APPLICATION (kvl::CenterApplication)
