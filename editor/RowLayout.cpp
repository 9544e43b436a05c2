/*
 * Builds a two-level FlexBox: the root stacks row FlexBoxes in a wrapping column, and each row
 * lays out its own items side by side. Items go into the last row added unless an index picks
 * another row.
 */
#include "RowLayout.h"

const juce::FlexItem::Margin RowLayout::rowMargin{2.0f, 0.0f, 2.0f, 0.0f};

RowLayout::RowLayout()
{
    root.flexDirection = juce::FlexBox::Direction::column;
    root.flexWrap = juce::FlexBox::Wrap::wrap;
    rows.reserve(100);
}

int RowLayout::addRow(float flex, juce::FlexItem::Margin margin)
{
    const auto index = static_cast<int>(rows.size());
    // Past the reserved capacity, emplace_back would reallocate and leave the root's existing
    // items pointing at moved rows.
    jassert(rows.size() < rows.capacity());
    rows.emplace_back();
    root.items.add(juce::FlexItem(rows.back()).withFlex(flex).withMargin(margin));
    return index;
}

void RowLayout::addItem(juce::Component* component, float flex, juce::FlexItem::Margin margin)
{
    if (rows.empty())
        addRow(1.0f);
    rows.back().items.add(itemFor(component, flex, margin));
}

void RowLayout::addItem(int rowIndex, juce::Component* component, float flex,
                        juce::FlexItem::Margin margin)
{
    if (rowIndex < 0 || rowIndex >= static_cast<int>(rows.size()))
        return;
    rows[(size_t)rowIndex].items.add(itemFor(component, flex, margin));
}

juce::FlexItem RowLayout::itemFor(juce::Component* component, float flex,
                                  juce::FlexItem::Margin margin)
{
    // A null component becomes a FlexItem with no component that still takes its flex share of the
    // row, acting as a spacer.
    auto item = component != nullptr ? juce::FlexItem(*component) : juce::FlexItem();
    return item.withFlex(flex).withMargin(margin);
}
