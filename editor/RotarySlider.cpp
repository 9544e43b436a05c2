/*
 * Paints a rotary control from a pure geometry step. computeGeometry turns bounds, sweep angles,
 * value proportion and modulation state into radii and angles. paint draws, in order, the disc, a
 * dim full-sweep track, the value arc, a thinner modulation arc just inside it and the pointer.
 * modulatedValue, modulationAmount, bipolar and modulationColour are set from outside; Knob
 * refreshes modulationColour in its own paint.
 */
#include "RotarySlider.h"

RotarySlider::RotarySlider()
    : juce::Slider(juce::Slider::RotaryHorizontalVerticalDrag, juce::Slider::NoTextBox)
{
}

RotarySlider::Geometry RotarySlider::computeGeometry(juce::Rectangle<float> b, float a0, float a1,
                                                     float p, float modulatedValue,
                                                     float modulationAmount, bool bipolar)
{
    Geometry geometry;
    // Example: 40 × 50 bounds give r = 20 and lw = 2.5, so arcRadius is 18.75 and the track
    // touches the disc's edge. The modulation ring is 1.65 wide at radius 16.675, so its outer
    // edge meets the track's inner edge at 17.5.
    const auto r = std::min(b.getWidth(), b.getHeight()) * 0.5f;
    const auto lw = r * 0.125f;
    const auto span = a1 - a0;
    const auto angle = [a0, span](float x) { return a0 + span * x; };
    const auto withinSweep = [a0, a1](float a) { return a < a0 ? a0 : std::min(a, a1); };

    geometry.disc = {b.getX() + (b.getWidth() - 2.0f * r) * 0.5f,
                     b.getY() + (b.getHeight() - 2.0f * r) * 0.5f, 2.0f * r, 2.0f * r};
    geometry.centre = {b.getX() + b.getWidth() * 0.5f, b.getY() + b.getHeight() * 0.5f};
    geometry.lineWidth = lw;
    geometry.arcRadius = r - lw * 0.5f;
    geometry.startAngle = a0;
    geometry.endAngle = a1;
    // Any modulatedValue above -1 draws the value arc there; otherwise it follows the knob's own
    // proportion.
    geometry.valueEndAngle = angle(modulatedValue > -1.0f ? modulatedValue : p);

    const auto position = angle(p);
    // Trace: a sweep of -2.4..2.4 with p = 0.5 puts the position at 0. An amount of 0.25 then
    // spans 0..1.2, or -1.2..1.2 when bipolar; 0.75 would reach 3.6 but is clamped to 2.4.
    const auto amount = span * modulationAmount;
    geometry.modulationWidth = 0.66f * lw;
    geometry.modulationRadius = r - lw - geometry.modulationWidth / 2.0f;
    geometry.modulationStartAngle = withinSweep(bipolar ? position - amount : position);
    geometry.modulationEndAngle = withinSweep(position + amount);

    // The pointer is a bar centred on x = 0 that starts just inside the track and runs 40% of the
    // radius inward; paint rotates it by the position about the centre.
    geometry.pointer = {-lw / 4.0f, lw - r, lw / 2.0f, r * 0.4f};
    geometry.pointerAngle = position;
    return geometry;
}

void RotarySlider::paint(juce::Graphics& g)
{
    const auto p = static_cast<float>(valueToProportionOfLength(getValue()));
    const auto outline = findColour(juce::Slider::rotarySliderOutlineColourId, true);
    const auto fill = findColour(juce::Slider::rotarySliderFillColourId, true);
    // The look-and-feel's slider bounds are used, so the disc matches the area the slider reacts
    // to.
    const auto bounds = getLookAndFeel().getSliderLayout(*this).sliderBounds.toFloat();
    const auto rotary = getRotaryParameters();
    const auto geometry = computeGeometry(bounds, rotary.startAngleRadians, rotary.endAngleRadians,
                                          p, modulatedValue, modulationAmount, bipolar);
    const auto cx = geometry.centre.x;
    const auto cy = geometry.centre.y;

    g.setColour(outline);
    g.fillEllipse(geometry.disc);

    // An arc stroked with butt ends is a ring sector: filled as one, without building a stroke.
    const auto strokeArc = [&](float radius, float from, float to, float width)
    {
        // Zero-length arcs are skipped, such as an amount of 0 or a clamped range that collapses.
        if (from == to)
            return;
        const auto outer = radius + width * 0.5f;
        juce::Path ring;
        ring.addPieSegment(cx - outer, cy - outer, 2.0f * outer, 2.0f * outer, from, to,
                           (radius - width * 0.5f) / outer);
        g.fillPath(ring);
    };

    g.setColour(fill.withMultipliedBrightness(0.3f));
    strokeArc(geometry.arcRadius, geometry.startAngle, geometry.endAngle, geometry.lineWidth);

    g.setColour(fill);
    strokeArc(geometry.arcRadius, geometry.startAngle, geometry.valueEndAngle, geometry.lineWidth);

    g.setColour(modulationColour.withMultipliedAlpha(0.75f));
    strokeArc(geometry.modulationRadius, geometry.modulationStartAngle, geometry.modulationEndAngle,
              geometry.modulationWidth);

    juce::Path pointer;
    pointer.addRectangle(geometry.pointer);
    g.setColour(findColour(juce::Slider::textBoxTextColourId, false));
    g.fillPath(pointer, juce::AffineTransform::rotation(geometry.pointerAngle).translated(cx, cy));
}
