// The editor's size and scale, as the processor remembers them and as a host resizes it.
#include "editor_fixture.h"

namespace {
using namespace editor_test;

class EditorSize : public EditorTest {};

TEST_F(EditorSize, OpensFromTheRememberedScale) {
    EXPECT_EQ(editor->getWidth(), 1152);
    EXPECT_EQ(editor->getHeight(), 720);

    // With a remembered width of 0 the scale alone sets the size: 1152 x 0.75 = 864 and 720 x 0.75
    // = 540.
    processor->uiWidth = 0;
    processor->uiScale = 0.75f;
    openEditor();
    EXPECT_EQ(editor->getWidth(), 864);
    EXPECT_EQ(editor->getHeight(), 540);
}

TEST_F(EditorSize, OpensAtARememberedSizeOnlyWhenItIsLargeEnough) {
    editor.reset();
    processor->uiWidth = 1300;
    processor->uiHeight = 800;
    openEditor();
    EXPECT_EQ(editor->getWidth(), 1300);
    EXPECT_EQ(editor->getHeight(), 800);

    editor.reset();
    // 575 is one pixel short of 576, the width at the smallest scale (1152 x 0.5), so the
    // remembered pair is dropped although its height would do, and the scale gives 576 by 360.
    processor->uiWidth = 575;
    processor->uiHeight = 800;
    processor->uiScale = 0.5f;
    openEditor();
    EXPECT_EQ(editor->getWidth(), 576);
    EXPECT_EQ(editor->getHeight(), 360);
}

TEST_F(EditorSize, SetScaleClampsAndStoresTheScale) {
    struct Case {
        float scale;
        int width, height;
        float stored;
    };
    // Scales are held between 0.5 and 2.0, and the held value is stored, not the one asked for:
    // 3.0 becomes 2.0, hence 2304 by 1440.
    const Case cases[] = {{3.0f, 2304, 1440, 2.0f}, {0.2f, 576, 360, 0.5f}, {1.0f, 1152, 720, 1.0f}};

    for (const auto& c : cases) {
        editor->setScale(c.scale);
        EXPECT_EQ(editor->getWidth(), c.width);
        EXPECT_EQ(editor->getHeight(), c.height);
        EXPECT_FLOAT_EQ(processor->uiScale.load(), c.stored);
    }
}

TEST_F(EditorSize, AHostResizeKeepsThePluginsAspectRatio) {
    // The width decides and the height follows from it: 1000 x 720 / 1152 = 625, whatever height
    // the host asked for.
    editor->setBoundsConstrained({0, 0, 1000, 720});
    EXPECT_EQ(editor->getWidth(), 1000);
    EXPECT_EQ(editor->getHeight(), 625);
    EXPECT_EQ(processor->uiWidth.load(), 1000);
    EXPECT_EQ(processor->uiHeight.load(), 625);
    EXPECT_FLOAT_EQ(processor->uiScale.load(), 1000.0f / 1152.0f);

    // Below the minimum, both sides stop at the half-scale size.
    editor->setBoundsConstrained({0, 0, 100, 62});
    EXPECT_EQ(editor->getWidth(), 576);
    EXPECT_EQ(editor->getHeight(), 360);
}

TEST_F(EditorSize, TheWebViewFillsTheEditor) {
    // 1152 x 0.8 is 921.6, so the panel must match the editor's width after rounding.
    editor->setScale(0.8f);
    ASSERT_NE(editor->getPanel(), nullptr);
    EXPECT_EQ(editor->getPanel()->getBounds(), editor->getLocalBounds());
}

TEST_F(EditorSize, PaintsTheDarkBackground) {
    juce::Image image(juce::Image::ARGB, 8, 8, true);
    // The image starts fully transparent, so an opaque pixel can only come from paint.
    juce::Graphics g(image);
    editor->paint(g);
    EXPECT_EQ(image.getPixelAt(3, 3).getARGB(), 0xff0b0b0cu);
}
}  // namespace
