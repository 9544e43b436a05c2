#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <vector>

// The window's layout: one column of rows, each a row of items sharing its width by their flex.
class RowLayout
{
public:
    // Every row keeps two units above and below it.
    static const juce::FlexItem::Margin rowMargin;

    RowLayout();

    // Appends a row and returns its index.
    int addRow(float flex, juce::FlexItem::Margin margin = rowMargin);
    // Appends an item, or a spacer for a null component, to the last row (making a first row
    // when there is none).
    void addItem(juce::Component* component, float flex, juce::FlexItem::Margin margin = {});
    // Appends to the row with that index; an index outside the rows is skipped.
    void addItem(int rowIndex, juce::Component* component, float flex,
                 juce::FlexItem::Margin margin = {});

    juce::FlexBox root;
    // Reserved up front, so that adding a row never moves the rows the root's items point to.
    std::vector<juce::FlexBox> rows;

private:
    static juce::FlexItem itemFor(juce::Component* component, float flex,
                                  juce::FlexItem::Margin margin);
};
