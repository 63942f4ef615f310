// MainComponent's construction, layout and queries; its painting, hints and
// actions are in the files of those names.

#include "MainComponent.h"
#include "../look/Palette.h"
#include "../install/Recovery.h"
#include "../install/SettingsFile.h"
#include "../panels/panel_changelog.h"
#include "../panels/panel_eula.h"
#include "../panels/panel_settings.h"
#include "../panels/panel_support.h"
#include "../platform/Platform.h"
#include "../platform/TrustedFiles.h"
#include <algorithm>
#include <BinaryData.h>
#include <Identity.h>

namespace
{
    /** What the header adds after the product version: this is the Windows installer. */
    constexpr const char* platformSuffixText = " for Windows";
}

static std::unique_ptr<juce::Drawable> drawableFrom (const char* data, int size, bool blackToCharcoal)
{
    auto drawable = juce::Drawable::createFromImageData (data, (size_t) size);

    if (drawable != nullptr && blackToCharcoal)
        drawable->replaceColour (juce::Colours::black, Palette::charcoal);

    return drawable;
}

MainComponent::MainComponent()
{
    juce::LookAndFeel::setDefaultLookAndFeel (&lookAndFeel);

    layoutUnit = 9.0f;
    shiftHeld = false;
    installFinished = false;

    formatIcons[FormatIndex::vst3] = drawableFrom (BinaryData::icon_vst3_svg, BinaryData::icon_vst3_svgSize, true);
    formatIcons[FormatIndex::vst2] = drawableFrom (BinaryData::icon_vst3_svg, BinaryData::icon_vst3_svgSize, true);
    formatIcons[FormatIndex::clap] = drawableFrom (BinaryData::icon_clap_svg, BinaryData::icon_clap_svgSize, true);
    formatIcons[FormatIndex::aax]  = drawableFrom (BinaryData::icon_aax_svg, BinaryData::icon_aax_svgSize, true);
    installIcon = drawableFrom (BinaryData::icon_install_svg, BinaryData::icon_install_svgSize, true);
    logo = drawableFrom (BinaryData::logo_tessarine_svg, BinaryData::logo_tessarine_svgSize, false);

    platformSuffix = platformSuffixText;
    productName = productDisplayName (identity::productNameLiteral);
    productVersion = identity::productVersion;
    websiteUrl = juce::URL (identity::productPageUrl);
    manualUrl = juce::URL (identity::productPageUrl);

    loadSettings();

    // A run that was cut short (process killed, power lost) is put right before
    // anything is shown, so the screen tells the truth. A folder another copy
    // of the program is working in is left to that copy.
    for (auto format : allFormats)
        recoverInstallFolder (installFolders[format], productName, format, platform::systemFileSystem(), 0);

    selectPresentFormats();

    // Tab follows the table: the finished screen's icon (there only after a
    // run), the tiles, SELECT ALL, INSTALL, then the links.
    for (auto& control : controlTable())
    {
        controls.push_back (std::make_unique<ScreenButton> (std::move (control), *this));
        addAndMakeVisible (*controls.back());
        controls.back()->setExplicitFocusOrder ((int) controls.size());
    }

    const auto named = [this] (const juce::String& name)
    {
        const auto found = std::find_if (controls.begin(), controls.end(), [&] (const auto& b) { return b->getName() == name; });
        jassert (found != controls.end());
        return found->get();
    };

    for (size_t i = 0; i < extraButtons.size(); ++i)
        extraButtons[i] = named (extraNames[i]);

    for (auto format : allFormats)
        formatButtons[format] = named (formatTable[format].name);

    installButton = named ("INSTALL");
    selectAllButton = named ("SELECT_ALL");
    againButton = named ("AGAIN");

    // After a run, the run's text is read first, then the way back is the
    // first control; it shares its place in the order with the first tile,
    // which is gone whenever it is there.
    againButton->setExplicitFocusOrder (2);

    productText = std::make_unique<ScreenText> ([this] { return productName + ", version " + productVersion + platformSuffix; });
    managerText = std::make_unique<ScreenText> ([] { return juce::String ("Plugin manager v") + identity::applicationVersion; });
    runStatusText = std::make_unique<ScreenText> ([this] { return runText(); });
    runStatusText->setExplicitFocusOrder (1);
    runStatusText->setHasFocusOutline (true);

    for (auto* text : { productText.get(), managerText.get(), runStatusText.get() })
        addChildComponent (*text);

    hintLabel = std::make_unique<juce::Label>();
    addAndMakeVisible (*hintLabel);
    hintLabel->setJustificationType (juce::Justification::centred);
    hintLabel->setColour (juce::Label::textColourId, Palette::warmGrey.withAlpha (0.5f));
    showRestingHint (identity::applicationVersion);

    setTitle (productName + " plugin manager");

    // The screen itself takes the focus, so that no control holds it unseen
    // (a text field would hide its greyed folder): the first Tab goes to the
    // first control.
    setWantsKeyboardFocus (true);
    setFocusContainerType (FocusContainerType::keyboardFocusContainer);
    updateControlVisibility();
    focusRingWatcher = std::make_unique<FocusRing::Watcher> (*this);
    setSize (600, 600);
}

MainComponent::~MainComponent()
{
    // Focus leaves while every member is whole: a focused button deleted
    // among the members would pass focus on to a sibling, whose hint then
    // reaches for a hint line already gone.
    if (hasKeyboardFocus (true))
        giveAwayKeyboardFocus();

    // Another program of the maker may leave this script behind. The folder
    // may be shared by every user: only a plain file of this user's is ours.
    if (const auto temp = platform::temporaryFolder(); temp != juce::File())
    {
        auto& fs = platform::systemFileSystem();
        platform::Folder folder;

        if (fs.openFolder (temp, folder).ok() && platform::isOwnFile (folder, "script.sh"))
            std::ignore = fs.removeFile (folder, "script.sh");
    }

    // The look-and-feel stays the default until it goes, last of the members;
    // the framework then falls back to its own. Resetting the default here
    // would make the closing window rebuild its native peer during shutdown.
}

void MainComponent::loadSettings()
{
    auto settings = SettingsFile::loadMachineSettings();
    settingsFolder = settings.folder;
    installFolders = settings.installFolders;
    settingsDistrust = settings.distrust;
    settingsUnusable = settings.unusable;
}

juce::String MainComponent::savedFoldersWarning() const
{
    return settingsUnusable.isEmpty() ? juce::String()
                                      : "Your saved folders cannot be read (" + settingsUnusable + "); installing to the default folders";
}

void MainComponent::showRestingHint (const juce::String& otherwise)
{
    // Where the saved folders cannot be used, that is what the line says
    // whenever it says nothing else: the producer learns it before INSTALL.
    const bool warn = ! installFinished && settingsUnusable.isNotEmpty();
    setHintLine (installFinished ? runSummary() : warn ? savedFoldersWarning() : otherwise);

    if (warn)
        hintLabel->setColour (juce::Label::textColourId, Palette::orange);
}

//==============================================================================
void MainComponent::resized()
{
    const auto u = (float) getWidth() * 0.01f;
    layoutUnit = u;

    // Bounds are multiples of u, each computed in single precision and rounded
    // to the nearest pixel (ties to even).
    const auto place = [] (juce::Component& c, float x, float y, float w, float h)
    {
        c.setBounds (juce::roundToInt (x), juce::roundToInt (y), juce::roundToInt (w), juce::roundToInt (h));
    };

    for (size_t i = 0; i < extraButtons.size(); ++i)
    {
        const auto column = (float) (i / 2), row = (float) (i % 2);
        place (*extraButtons[i], column * (17.0f * u) + 4.0f * u, row * (5.0f * u) + 74.0f * u, 16.0f * u, 4.0f * u);
    }

    place (*installButton,             86.0f * u, 73.5f * u, 10.0f * u, 10.0f * u);
    place (*selectAllButton,           77.0f * u, 22.0f * u, 19.0f * u,  5.0f * u);
    place (*formatButtons[FormatIndex::vst3],  4.0f * u, 30.0f * u, 45.0f * u, 10.0f * u);
    place (*formatButtons[FormatIndex::clap], 51.0f * u, 30.0f * u, 45.0f * u, 10.0f * u);
    place (*formatButtons[FormatIndex::aax],   4.0f * u, 42.0f * u, 45.0f * u, 10.0f * u);
    place (*formatButtons[FormatIndex::vst2], 51.0f * u, 42.0f * u, 45.0f * u, 10.0f * u);
    place (*hintLabel,                  4.0f * u, hintOnTwoLines ? 87.0f * u : 90.0f * u, 92.0f * u, hintOnTwoLines ? 6.0f * u : 3.0f * u);
    place (*productText,                4.0f * u,  8.0f * u, 92.0f * u, 12.0f * u);
    place (*managerText,               75.0f * u,  1.0f * u, 21.0f * u,  6.0f * u);
    const auto area = runArea();
    place (*runStatusText, area.getX(), area.getY(), area.getWidth(), area.getHeight());
    const auto icon = finishedIconArea();
    place (*againButton, icon.getX(), icon.getY(), icon.getWidth(), icon.getHeight());

    hintLabel->setFont (juce::Font (lookAndFeel.regularTypeface).withHeight (3.0f * u));

    refitPanels();
}

void MainComponent::fitPanel (OverlayPanel& panel)
{
    panel.unit = layoutUnit;
    panel.setBounds (getBounds());
    panel.setAlwaysOnTop (true);
}

std::array<OverlayPanel*, 4> MainComponent::heldPanels() const
{
    return { eulaPanel.get(), supportPanel.get(), settingsPanel.get(), changelogPanel.get() };
}

OverlayPanel* MainComponent::openPanelShown() const
{
    for (auto* panel : heldPanels())
        if (panel != nullptr && panel->getParentComponent() == this)
            return panel;

    return nullptr;
}

void MainComponent::updateControlVisibility()
{
    // Under a panel nothing of the main screen can be reached, by Tab or by
    // a screen reader: hidden, it is out of both.
    const bool underPanel = openPanelShown() != nullptr;
    const bool running = run != nullptr;

    runStatusText->setWantsKeyboardFocus (running);
    runStatusText->setVisible (running && ! underPanel);
    productText->setVisible (! underPanel);
    managerText->setVisible (! underPanel);
    hintLabel->setVisible (! underPanel);

    for (auto& button : controls)
        button->setVisible (! underPanel && (button.get() == againButton ? installFinished : ! (running && startsRuns (button.get()))));
}

void MainComponent::selectPresentFormats()
{
    // Formats already on this machine start selected, so one click on INSTALL
    // updates exactly what the user has; a newer copy than the one carried is
    // never replaced by that click, only when the user selects it.
    for (auto format : allFormats)
    {
        const auto found = detectInstallState (format);
        selected[format] = found.state != InstallState::NotInstalled && ! isNewerThanCarried (found, productVersion);
    }
}

bool MainComponent::startsRuns (const juce::Component* c) const
{
    return c == installButton || c == selectAllButton
        || std::find (formatButtons.begin(), formatButtons.end(), c) != formatButtons.end();
}

void MainComponent::refitPanels()
{
    for (auto* panel : heldPanels())
        if (panel != nullptr)
            fitPanel (*panel);
}

juce::File MainComponent::pluginItemFor (FormatIndex format) const
{
    return ::pluginItemFor (installFolders[format], productName, format);
}

bool MainComponent::isPluginItemPresent (FormatIndex format) const
{
    return ::isPluginItemPresent (pluginItemFor (format));
}

DetectedInstall MainComponent::detectInstallState (FormatIndex format) const
{
    return ::detectInstallState (installFolders[format], productName, productVersion, format, {}, *runFileSystem);
}
