/*
 * Plays a media source through a local relay and a native video view, with a control bar and a
 * status line with a retry button. start() builds a new relay and calls load(). The video's
 * completion then goes to loaded() or failed(). A 250 ms timer updates the controls, polls the
 * relay for failures and runs a background probe every 15 seconds. The probe and the retry run on
 * the owned worker and come back through a weak reference on the message thread. The ready, busy
 * and failedShown flags gate most actions.
 */
#include "ui/plus/PlayerContent.h"

#include "platform/Bilingual.h"
#include "plus/PlusText.h"
#include "ui/FocusMark.h"
#include "ui/Palette.h"
#include "ui/plus/PlayerLayout.h"

#include <cmath>

namespace kvl::plus
{
namespace
{
    constexpr int tickMs = 250;
    // At 250 ms per tick, 60 ticks make 15 seconds between probes.
    constexpr int ticksPerProbe = 60; // 15 seconds
} // namespace

PlayerContent::PlayerContent (std::shared_ptr<MediaSource> mediaSource, bool inSpanish)
    : source (std::move (mediaSource)),
      spanish (inSpanish)
{
    // The program's look, with the player's accent-coloured seek and volume bars.
    look.setColour (juce::ResizableWindow::backgroundColourId, palette::bg);
    look.setColour (juce::Slider::thumbColourId, palette::accent);
    look.setColour (juce::Slider::trackColourId, palette::accent);
    look.setColour (juce::Slider::backgroundColourId, palette::border);
    setLookAndFeel (&look);

    playButton.setColour (juce::TextButton::buttonColourId, palette::accent);
    playButton.setColour (juce::TextButton::textColourOffId, palette::bg);
    status.setColour (juce::Label::textColourId, palette::text);
    status.setJustificationType (juce::Justification::centred);
    status.setFont (juce::Font (15.0f));
    timeText.setFont (juce::Font (13.0f));
    volumeText.setFont (juce::Font (13.0f));
    timeText.setColour (juce::Label::textColourId, palette::muted);
    volumeText.setColour (juce::Label::textColourId, palette::muted);

    video.setComponentID ("video");
    playButton.setComponentID ("play");
    retryButton.setComponentID ("retry");
    fullScreenButton.setComponentID ("fullScreen");
    seekBar.setComponentID ("seek");
    volumeSlider.setComponentID ("volume");
    status.setComponentID ("status");
    timeText.setComponentID ("time");
    volumeText.setComponentID ("volumeText");

    // All children are visible from the start. The status line and retry button are shown or
    // hidden later depending on the state.
    for (auto* child : std::initializer_list<juce::Component*> { &video, &status, &retryButton, &seekBar, &timeText, &playButton, &volumeText, &volumeSlider, &fullScreenButton })
        addAndMakeVisible (child);

    status.setText (text ("Preparando el vídeo protegido...", "Preparing protected video..."), juce::dontSendNotification);
    playButton.setButtonText (text ("Reproducir", "Play"));
    fullScreenButton.setButtonText (text ("Pantalla completa", "Full screen"));
    retryButton.setButtonText (text ("Reintentar", "Retry"));
    volumeText.setText (text ("Volumen", "Volume"), juce::dontSendNotification);
    timeText.setText ("0:00 / --:--", juce::dontSendNotification);
    retryButton.setVisible (false);
    // Play and seek stay disabled until a load succeeds. The seek bar gets its real range in
    // loaded().
    playButton.setEnabled (false);
    seekBar.setEnabled (false);
    seekBar.setRange (0.0, 1.0);
    volumeSlider.setRange (0.0, 1.0, 0.01);
    // The starting volume of 0.8 reaches the video only when it loads, through loaded().
    volumeSlider.setValue (0.8, juce::dontSendNotification);
    describeControls();

    playButton.onClick = [this]
    { playClicked(); };
    fullScreenButton.onClick = [this]
    {
        if (fullScreenRequest)
            fullScreenRequest();
    };
    volumeSlider.onValueChange = [this]
    { video.volume (volumeSlider.getValue()); };
    // A drag seeks once when released, not on every value change.
    seekBar.onDragEnd = [this]
    { seekToBar(); };
    seekBar.onValueChange = [this]
    {
        // Clicks and keys seek at once; a drag seeks when it ends.
        if (! seekBar.isMouseButtonDown())
            seekToBar();
    };
    retryButton.onClick = [this]
    { retry(); };
    video.onLoaded = [this] (bool ok)
    { loaded (ok); };
    // A playback error counts as a format problem, not an access problem.
    video.onFailure = [this]
    { failed (false, {}); };

    setSize (1000, 640);
}

PlayerContent::~PlayerContent()
{
    // Teardown order: the timer and the worker stop first, so no tick or background result runs
    // mid-destruction. Then the video callbacks are cleared and the video is closed before the
    // relay it reads from is stopped. The look is detached last.
    stopTimer();
    worker.stop();
    video.onLoaded = nullptr;
    video.onFailure = nullptr;
    video.close();

    if (relay != nullptr)
        relay->stop();

    setLookAndFeel (nullptr);
}

void PlayerContent::describeControls()
{
    // The player holds the keyboard when no control does, so that its keys
    // work as soon as the window opens.
    setWantsKeyboardFocus (true);
    // The component takes focus for its keys, but the focus mark is not drawn around it.
    FocusMark::setUnmarked (*this);
    setTitle (text ("Reproductor de vídeo", "Video player"));

    for (auto* slider : { &seekBar, &volumeSlider })
    {
        slider->setWantsKeyboardFocus (true);
        sliderKeys.attachTo (*slider);
    }

    seekBar.setTitle (text ("Posición", "Position"));
    // These give screen readers a spoken value. A position that durationText leaves empty reads as
    // "0:00".
    seekBar.textFromValueFunction = [] (double seconds)
    { return durationText (seconds).isNotEmpty() ? durationText (seconds) : juce::String ("0:00"); };
    volumeSlider.setTitle (text ("Volumen", "Volume"));
    // For example, a level of 0.8 reads as "80 %".
    volumeSlider.textFromValueFunction = [] (double level)
    { return juce::String (juce::roundToInt (level * 100.0)) + " %"; };
}

juce::String PlayerContent::text (const char* es, const char* en) const
{
    return platform::bilingual (spanish, es, en);
}

void PlayerContent::start()
{
    // Any previous video and relay are closed and stopped before a new relay replaces them.
    video.close();

    if (relay != nullptr)
        relay->stop();

    // The fetch callback captures its own shared pointer to the source, so the relay never depends
    // on this component to keep it alive.
    relay = std::make_unique<MediaRelay> (source->knownSize(), [shared = source] (juce::int64 first, juce::int64 last, const StopTest& stop)
                                          { return shared->fetch (first, last, stop); });

    if (const auto started = relay->start(); started.failed())
    {
        // A retry that got this far replaces the reason shown before.
        failedShown = false;
        failed (true, started.getErrorMessage());
        return;
    }

    load();
    // The timer starts only once the relay is up.
    startTimer (tickMs);
}

void PlayerContent::load()
{
    // Resets the state of any earlier attempt and hides the video until loaded() reports success.
    ready = false;
    failedShown = false;
    video.setVisible (false);
    status.setText (text ("Cargando vídeo...", "Loading video..."), juce::dontSendNotification);
    status.setVisible (true);
    retryButton.setVisible (false);
    video.load (relay->localURL());
}

void PlayerContent::failed (bool accessProblem, juce::String message)
{
    // Only the first failure is shown until load(), start() or retry clear the flag, so later
    // ticks or errors do not overwrite the reason.
    if (failedShown)
        return;

    failedShown = true;
    ready = false;
    video.close();
    video.setVisible (false);
    playButton.setEnabled (false);
    seekBar.setEnabled (false);

    // The message is chosen in this order: the given text, then the relay's own failure, then a
    // generic text for an access problem or a format problem.
    if (message.isEmpty() && relay != nullptr)
        message = relay->failure();

    if (message.isEmpty())
        message = accessProblem ? text ("No se pudo validar el acceso o se interrumpió la conexión. Comprueba PLUS y vuelve a intentarlo.",
                                        "Access could not be validated or the connection was interrupted. Check PLUS and retry.")
                                : text ("El sistema no pudo reproducir este formato. Utiliza una versión MP4 H.264/AAC; H.265 requiere soporte del sistema.",
                                        "The system could not play this format. Use MP4 H.264/AAC; H.265 requires system support.");

    status.setText (message, juce::dontSendNotification);
    status.setVisible (true);
    retryButton.setVisible (true);
    resized();
}

void PlayerContent::loaded (bool ok)
{
    if (! ok)
    {
        failed (false, {});
        return;
    }

    // A successful load that completes after a failure is already shown is ignored.
    if (failedShown)
        return;

    ready = true;
    video.setVisible (true);
    video.volume (volumeSlider.getValue());

    // An unknown or zero duration leaves the seek bar disabled; the timer enables it once a length
    // appears.
    if (const auto length = video.duration(); std::isfinite (length) && length > 0.0)
    {
        seekBar.setRange (0.0, length, 0.01);
        seekBar.setEnabled (true);
    }

    status.setVisible (false);
    retryButton.setVisible (false);
    playButton.setEnabled (true);
    // Playback starts by itself once the video has loaded.
    video.play();
}

void PlayerContent::playClicked()
{
    if (! ready)
        return;

    // At the end, play starts over, whatever the engine still reports.
    if (video.atEnd())
    {
        video.seek (0.0);
        video.play();
        return;
    }

    if (video.playing())
        video.pause();
    else
        video.play();
}

void PlayerContent::seekToBar()
{
    if (ready)
        video.seek (seekBar.getValue());
}

void PlayerContent::timerCallback()
{
    // The relay is polled on every tick, because its failures arrive only through failure().
    if (relay != nullptr && ! failedShown && relay->failure().isNotEmpty())
        failed (true, {});

    if (ready)
    {
        const auto length = video.duration();
        const auto at = video.position();

        if (std::isfinite (length) && length > 0.0)
        {
            // The range follows the duration whenever it changes after loading.
            if (seekBar.getMaximum() != length)
                seekBar.setRange (0.0, length, 0.01);

            seekBar.setEnabled (true);
        }

        // The thumb is not moved while the user drags it.
        if (std::isfinite (at) && ! seekBar.isMouseButtonDown())
            seekBar.setValue (at, juce::dontSendNotification);

        // A position of 0 or less shows "0:00", and an unknown length shows "--:--".
        timeText.setText ((at > 0.0 ? durationText (at) : juce::String ("0:00")) + " / " + (length > 0.0 ? durationText (length) : juce::String ("--:--")),
                          juce::dontSendNotification);
        playButton.setButtonText (video.playing() ? text ("Pausa", "Pause") : text ("Reproducir", "Play"));
    }

    // The tick count goes up on every tick, but a probe runs only when no background job is
    // running and no failure is shown.
    if (++ticks % ticksPerProbe == 0 && ! busy && ! failedShown)
        probe();
}

// Runs work on the worker thread with a shared pointer to the source. done runs later on the
// message thread only if the content still exists.
void PlayerContent::inBackground (std::function<juce::Result (MediaSource&, const StopTest&)> work,
                                  std::function<void (PlayerContent&, juce::Result)> done)
{
    // The thread keeps the source alive, never the content: its result
    // comes back through a weak reference, and only when not stopped.
    worker.run ([media = source, content = juce::WeakReference<PlayerContent> (this), work = std::move (work), done = std::move (done)] (const StopTest& stop)
                {
                    const auto result = work (*media, stop);

                    // A stopped task delivers nothing, which stops late results during
                    // destruction.
                    if (stop())
                        return;

                    juce::MessageManager::callAsync ([content, done, result]
                                                     {
                                                         if (auto* alive = content.get())
                                                             done (*alive, result); }); });
}

void PlayerContent::probe()
{
    // busy stops a second probe and blocks retry until this one finishes.
    busy = true;
    inBackground (
        [] (MediaSource& media, const StopTest& stop)
        { return media.probe (stop); },
        [] (PlayerContent& content, juce::Result result)
        {
            content.busy = false;

            if (result.failed())
                content.failed (true, result.getErrorMessage());
        });
}

void PlayerContent::retry()
{
    // A retry clicked while a probe or an earlier retry runs is ignored.
    if (busy)
        return;

    busy = true;
    // The button is disabled until the prepare result comes back.
    retryButton.setEnabled (false);
    inBackground (
        [] (MediaSource& media, const StopTest& stop)
        { return media.prepare (stop); },
        [] (PlayerContent& content, juce::Result result)
        {
            content.busy = false;
            content.retryButton.setEnabled (true);

            if (result.wasOk())
            {
                // A successful prepare starts over with a new relay and load.
                content.start();
                return;
            }

            // The new reason replaces the one shown.
            content.failedShown = false;
            content.failed (true, result.getErrorMessage());
        });
}

void PlayerContent::resized()
{
    const auto layout = playerLayout (getLocalBounds());
    video.setBounds (layout.video);
    status.setBounds (layout.status);
    retryButton.setBounds (layout.retry);
    seekBar.setBounds (layout.seekBar);
    timeText.setBounds (layout.timeText);
    playButton.setBounds (layout.playButton);
    volumeText.setBounds (layout.volumeText);
    volumeSlider.setBounds (layout.volumeSlider);
    fullScreenButton.setBounds (layout.fullScreenButton);
}

void PlayerContent::paint (juce::Graphics& g)
{
    g.fillAll (palette::bg);
    g.setColour (palette::panel);
    // The control bar's strip at the bottom is drawn in the panel colour.
    g.fillRect (getLocalBounds().removeFromBottom (playerBarHeight));
}
} // namespace kvl::plus
