#include "app/LivePlatform.h"
#include "ui/DesignPreview.h"
#include "ui/MainComponent.h"
#include "ui/Palette.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace kvl
{
namespace
{
    juce::String firstArgument()
    {
        const auto arguments = juce::JUCEApplicationBase::getCommandLineParameterArray();
        return arguments.isEmpty() ? juce::String() : arguments[0];
    }
} // namespace

/** The process: one window in normal runs, or a one-shot design preview
    rendered into a PNG file. */
class CenterApplication : public juce::JUCEApplication
{
public:
    const juce::String getApplicationName() override { return "KVL Software Center"; }
    const juce::String getApplicationVersion() override { return "0.2.5"; }
    bool moreThanOneInstanceAllowed() override { return allowsSeveralInstances (firstArgument()); }

    void initialise (const juce::String&) override
    {
        const auto argument = firstArgument();

        if (isPreviewArgument (argument))
        {
            setApplicationReturnValue (renderPreview (argument));
            quit();
            return;
        }

        livePlatform = std::make_unique<LivePlatform>();
        mainWindow = std::make_unique<Window> (getApplicationName());
    }

    void shutdown() override
    {
        mainWindow.reset();
        livePlatform.reset();
    }

    void systemRequestedQuit() override { quit(); }

    /** The main window; its content is the live main view. */
    class Window : public juce::DocumentWindow
    {
    public:
        explicit Window (const juce::String& title)
            : juce::DocumentWindow (title, palette::bg, juce::DocumentWindow::allButtons, true)
        {
            setUsingNativeTitleBar (true);
            setContentOwned (new MainComponent (true), true);
            setResizable (true, false);
            setResizeLimits (980, 720, 1800, 1200);
            centreWithSize (1160, 800);
            setVisible (true);
        }

        void closeButtonPressed() override
        {
            juce::JUCEApplicationBase::getInstance()->systemRequestedQuit();
        }

    private:
        // Without one the framework shows no tooltips, such as the hints of
        // the install buttons. It lives on the desktop, outside the view's
        // own stack of children.
        juce::TooltipWindow tooltipWindow;
    };

private:
    std::unique_ptr<LivePlatform> livePlatform;
    std::unique_ptr<Window> mainWindow;
};
} // namespace kvl

START_JUCE_APPLICATION (kvl::CenterApplication)
