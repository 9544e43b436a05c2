/*
 * Assembles the knob and decides which of the three labels, all sharing one strip, is visible. The
 * name shows at rest. Hovering it swaps in the value label, and dragging a slider shows that
 * slider's value or amount label until the drag ends. The knob listens to both sliders and to the
 * mouse events of the name and value labels, and detaches from all four in its destructor.
 */
#include "Knob.h"

Knob::Knob(const juce::String& name) : juce::Component(name)
{
    addAndMakeVisible(rotarySlider);
    rotarySlider.addListener(this);

    // Nested events are on, so the value label's text editor also reports its exit here.
    valueLabel.addMouseListener(this, true);
    // Closing the value editor goes back to the name.
    valueLabel.onEditorHide = [this]
    {
        valueLabel.setVisible(false);
        nameLabel.setVisible(true);
    };
    addChildComponent(valueLabel);

    amountSlider.addListener(this);
    addChildComponent(amountSlider);
    addChildComponent(amountLabel);

    nameLabel.addMouseListener(this, true);
    nameLabel.setEditable(false, false, false);
    addAndMakeVisible(nameLabel);
    nameLabel.setText(name, juce::dontSendNotification);

    // The labels overlap, so the other two are hidden before the name editor opens.
    editNameButton.onClick = [this]
    {
        valueLabel.setVisible(false);
        amountLabel.setVisible(false);
        nameLabel.setVisible(true);
        nameLabel.showEditor();
    };
    addChildComponent(editNameButton);

    bipolarButton.setClickingTogglesState(true);
    addChildComponent(bipolarButton);
}

Knob::~Knob()
{
    rotarySlider.removeListener(this);
    amountSlider.removeListener(this);
    nameLabel.removeMouseListener(this);
    valueLabel.removeMouseListener(this);
}

Knob::Layout Knob::computeLayout(int width, int height, float labelFontHeight)
{
    Layout layout;
    // Worked example: a font of 14.6 gives l = round(15.6) = 16. With 50 × 60 this gives labels
    // {0,44,50,16}, r = 44, s = 44, rotary {3,0,44,44}, a = round(19.8) = 20, amount
    // {15,12,20,20}, editName {34,28,16,16} and bipolar {34,0,16,16}. Capping at `height` keeps
    // the strip inside a very short knob.
    const auto l = std::min(height, juce::roundToInt(labelFontHeight + 1.0));
    layout.labels = {0, height - l, width, l};

    const auto r = height - l;
    const auto s = std::min(width, r);
    layout.rotary = {(width - s) / 2, r - s, s, s};

    const auto a = juce::roundToInt(s * 0.45);
    layout.amount = {layout.rotary.getX() + (s - a) / 2, layout.rotary.getY() + (s - a) / 2, a, a};

    layout.editName = {width - l, r - l, l, l};
    layout.bipolar = {width - l, r - s, l, l};
    return layout;
}

void Knob::resized()
{
    const auto layout = computeLayout(getWidth(), getHeight(), nameLabel.getFont().getHeight());
    // The three labels take the same bounds; only their visibility tells them apart.
    for (auto* label : {&nameLabel, &valueLabel, &amountLabel})
        label->setBounds(layout.labels);
    rotarySlider.setBounds(layout.rotary);
    amountSlider.setBounds(layout.amount);
    editNameButton.setBounds(layout.editName);
    bipolarButton.setBounds(layout.bipolar);
}

void Knob::paint(juce::Graphics&)
{
    // The rotary slider paints after its parent, so it draws the modulation arc in the colour the
    // amount slider has now.
    rotarySlider.modulationColour =
        amountSlider.findColour(juce::Slider::rotarySliderFillColourId, false);
}

void Knob::mouseEnter(const juce::MouseEvent& event)
{
    // Only hovering the name swaps in the value; enter events from the knob itself and the value
    // label are ignored.
    if (event.eventComponent != &nameLabel)
        return;
    valueLabel.setVisible(true);
    nameLabel.setVisible(false);
}

void Knob::mouseExit(const juce::MouseEvent& event)
{
    // While a label is being edited, leaving it keeps the current label up.
    if (nameLabel.isBeingEdited() || valueLabel.isBeingEdited())
        return;
    if (event.eventComponent == &valueLabel)
        showNameLabel();
}

void Knob::sliderValueChanged(juce::Slider* slider)
{
    // Automation and typed values change the text, not which label shows.
    if (slider->getThumbBeingDragged() < 0)
        return;

    nameLabel.setVisible(false);
    // Only the dragged slider's label shows.
    valueLabel.setVisible(slider == &rotarySlider);
    amountLabel.setVisible(slider == &amountSlider);
    // The amount text is tinted halfway between the amount slider's fill and the knob's own text
    // colour.
    amountLabel.setColour(
        juce::Label::textColourId,
        amountSlider.findColour(juce::Slider::rotarySliderFillColourId, false)
            .interpolatedWith(findColour(juce::Label::textColourId, false), 0.5f));
}

void Knob::sliderDragEnded(juce::Slider*)
{
    showNameLabel();
}

void Knob::showNameLabel()
{
    nameLabel.setVisible(true);
    valueLabel.setVisible(false);
    amountLabel.setVisible(false);
}
