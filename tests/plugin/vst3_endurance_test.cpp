// The built Tamboro.vst3 in a long host session through JUCE's VST3 hosting code, on a virtual
// display: three instances play audio while their editors (each a web view with its browser
// process) open and close again and again, and the instances themselves are destroyed and
// created anew. Editors and instances go from inside a message callback, as a host closes
// them from its own event loop. Afterwards the process must hold what it held before.
#include <gtest/gtest.h>
#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <iostream>
#include <memory>
#include <mutex>
#include <vector>

#include "../support/gui_session.h"
#include "../support/message_pump.h"
#include "../support/process_census.h"

namespace {
constexpr double kRate = 44100.0;
constexpr int kBlock = 256;
constexpr int kInstances = 3;
constexpr int kReloads = 10;
constexpr int kEditorOpensPerReload = 3;  // 30 opens of each instance's editor in all
constexpr juce::int64 kMaxResidentGrowth = 20 * 1024 * 1024;

using Instances = std::vector<std::unique_ptr<juce::AudioPluginInstance>>;

// Plays every instance block by block on a thread of its own, a drum note now and then, as a
// host's audio thread does while the user works in the editors.
class AudioLoop final : private juce::Thread {
public:
    explicit AudioLoop(Instances& toPlay) : juce::Thread("endurance audio"), instances(toPlay) {
        startThread(juce::Thread::Priority::high);
    }

    ~AudioLoop() override { stopThread(5000); }

    int blocksPlayed() const { return blocks.load(); }

private:
    void run() override {
        std::vector<juce::AudioBuffer<float>> buffers;

        for (auto& plugin : instances)
            buffers.emplace_back(std::max(plugin->getTotalNumOutputChannels(), plugin->getTotalNumInputChannels()),
                                 kBlock);

        while (!threadShouldExit()) {
            for (size_t i = 0; i < instances.size(); ++i) {
                juce::MidiBuffer midi;

                if (blocks % 40 == (int)i * 10)
                    midi.addEvent(juce::MidiMessage::noteOn(10, 36 + (blocks / 40) % 14, (juce::uint8)100), 0);

                buffers[i].clear();
                instances[i]->processBlock(buffers[i], midi);
            }

            ++blocks;
            juce::Thread::sleep(2);
        }
    }

    Instances& instances;
    std::atomic<int> blocks{0};
};

// Runs `action` inside a message callback and waits for it to have run.
void runFromMessageLoop(std::function<void()> action) {
    auto done = std::make_shared<std::atomic<bool>>(false);
    juce::MessageManager::callAsync([action = std::move(action), done] {
        action();
        *done = true;
    });
    ASSERT_TRUE(pumpUntil([&] { return done->load(); }, 30000));
}

class Vst3Endurance : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(gui.hasDisplay()) << "run under xvfb-run -a";
        format.findAllTypesForFile(types, TAMBORO_VST3_BUNDLE);
        ASSERT_FALSE(types.isEmpty());
    }

    Instances createInstances(int count) {
        Instances made;

        for (int i = 0; i < count; ++i) {
            juce::String error;
            made.push_back(format.createInstanceFromDescription(*types[0], kRate, kBlock, error));
            EXPECT_NE(made.back(), nullptr) << error;

            if (made.back() == nullptr) return {};

            made.back()->prepareToPlay(kRate, kBlock);
        }

        return made;
    }

    // Opens every instance's editor on the desktop, waits for each browser process, lets the
    // pages load a little and closes the editors again.
    void openAndCloseEditors(Instances& instances) {
        const auto before = census::runningChildren();
        std::vector<std::unique_ptr<juce::AudioProcessorEditor>> editors;

        for (auto& plugin : instances) {
            editors.emplace_back(plugin->createEditorIfNeeded());
            ASSERT_NE(editors.back(), nullptr);
            editors.back()->addToDesktop(0);
            editors.back()->setVisible(true);
        }

        ASSERT_TRUE(
            pumpUntil([&] { return census::runningChildren().size() >= before.size() + editors.size(); }, 30000))
            << "not every editor started its browser process";
        pumpFor(150);

        runFromMessageLoop([&] { editors.clear(); });
        ASSERT_TRUE(pumpUntil([&] { return census::runningChildren() == before; }, 15000))
            << "a browser process outlived its editor";
    }

    void cycle(int editorOpens) {
        auto instances = createInstances(kInstances);
        ASSERT_EQ(instances.size(), (size_t)kInstances);

        {
            AudioLoop audio(instances);

            for (int i = 0; i < editorOpens; ++i) {
                openAndCloseEditors(instances);

                if (HasFatalFailure()) return;
            }

            ASSERT_TRUE(pumpUntil([&] { return audio.blocksPlayed() > 10; }, 10000));
        }

        for (auto& plugin : instances) plugin->releaseResources();

        runFromMessageLoop([&] { instances.clear(); });
    }

    GuiSession gui;
    juce::VST3PluginFormat format;
    juce::OwnedArray<juce::PluginDescription> types;
};

TEST_F(Vst3Endurance, ThreeInstancesWithEditorsOpenedAndReloadedLeaveNothingBehind) {
    // One round first: loading the module, its first web view and the host's own set-up keep
    // what they make for the whole process (the module stays loaded), so the count starts after it.
    cycle(1);
    ASSERT_FALSE(HasFatalFailure());
    pumpFor(500);

    const auto descriptors = census::openDescriptors();
    const auto descriptorList = census::describeDescriptors();
    const auto threads = census::threads();
    const auto children = census::children(true);
    const auto resident = census::residentBytes();

    for (int reload = 0; reload < kReloads; ++reload) {
        cycle(kEditorOpensPerReload);
        ASSERT_FALSE(HasFatalFailure()) << "in reload " << reload;
    }

    // Threads and descriptors that were there at the start may have ended since (the first
    // round's transients); none may have been added.
    const auto settled = pumpUntil(
        [&] {
            return census::openDescriptors() <= descriptors && census::threads() <= threads &&
                   census::children(true) == children;
        },
        15000);

    EXPECT_TRUE(settled);
    std::cout << "descriptors " << descriptors << " -> " << census::openDescriptors() << ", threads " << threads
              << " -> " << census::threads() << ", children " << children.size() << " -> "
              << census::children(true).size() << ", resident MB " << resident / 1048576 << " -> "
              << census::residentBytes() / 1048576 << "\n";
    EXPECT_LE(census::openDescriptors(), descriptors) << "before:\n"
                                                      << descriptorList.joinIntoString("\n") << "\nafter:\n"
                                                      << census::describeDescriptors().joinIntoString("\n");
    EXPECT_LE(census::threads(), threads);
    EXPECT_EQ(census::children(true), children);
    EXPECT_LT(census::residentBytes() - resident, kMaxResidentGrowth)
        << "resident memory grew from " << resident << " to " << census::residentBytes() << " bytes";
}
}  // namespace
