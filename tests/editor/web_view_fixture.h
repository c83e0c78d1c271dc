// The editor shown on the virtual display with its real web view, and the page driven from
// script: evaluation with its value, and web-function calls through the page's own bridge.
#pragma once

#include "editor_fixture.h"

#include <memory>

namespace editor_test {
constexpr int pageTimeoutMs = 60000;

class WebViewTest : public EditorTest {
protected:
    void SetUp() override {
        EditorTest::SetUp();
        showEditor();
    }

    void showEditor() {
        editor->setTopLeftPosition(0, 0);
        editor->addToDesktop(0);
        editor->setVisible(true);
    }

    // Evaluates script in the page and waits for its value (void when evaluation failed).
    juce::var eval(const juce::String& script) { return eval(*editor, script); }

    static juce::var eval(TamboroEditor& shown, const juce::String& script) {
        auto done = std::make_shared<bool>(false);
        auto result = std::make_shared<juce::var>();
        shown.getPanel()->evaluateJavascript(script, [done, result](juce::WebBrowserComponent::EvaluationResult r) {
            if (const auto* value = r.getResult()) *result = *value;

            *done = true;
        });
        pumpUntil([done] { return *done; }, 10000);
        return *result;
    }

    bool pageIsReady() { return pageIsReady(*editor); }

    static bool pageIsReady(TamboroEditor& shown) {
        return pumpUntil(
            [&shown] {
                return shown.getPanel() != nullptr &&
                       eval(shown, "typeof window.tamboroBridge === 'object' && document.readyState === 'complete'")
                           .equals(true);
            },
            pageTimeoutMs);
    }

    // Calls a web function through the page's bridge; the answer lands in window.__answer.
    void bridgeCall(const juce::String& argumentsJson) {
        eval("window.__answer = undefined; window.tamboroBridge.call(" + argumentsJson +
             ").then(v => { window.__answer = JSON.stringify(v === undefined ? null : v); }); 0");
    }

    // The answer of the last bridgeCall, parsed; void when none came within ten seconds (its
    // text, "null" for a void answer, stays in answerText, empty when none came).
    juce::var bridgeAnswer() {
        pumpUntil(
            [&] {
                answerText = eval("window.__answer === undefined ? '' : window.__answer").toString();
                return answerText.isNotEmpty();
            },
            10000);
        return juce::JSON::parse(answerText);
    }

    juce::String answerText;
};
}  // namespace editor_test
