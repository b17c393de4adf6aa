#pragma once

#include "library/StringEnum.h"
#include "views/settings/SettingsForm.h"

#include <QVBoxLayout>

// An option group in `section` with one row per case of a settings enum, in the
// enum's order, titled with the case's display name and described by `describe`;
// choosing a row hands its case to `choose`. Main thread.
template <typename E, typename Describe, typename Choose>
OptionGroup* addEnumOptions(FormSection* section, Describe describe, Choose choose)
{
    QList<OptionRow> rows;
    for (const auto& [value, raw] : StringEnumCases<E>::cases)
        rows.append({displayName(value), describe(value)});
    auto* group = new OptionGroup(rows, section);
    section->rows()->addWidget(group);
    QObject::connect(group, &OptionGroup::chosen, section,
                     [choose](int index) { choose(StringEnumCases<E>::cases[size_t(index)].first); });
    return group;
}

// The same, each row described by the case's own detail text.
template <typename E, typename Choose>
OptionGroup* addEnumOptions(FormSection* section, Choose choose)
{
    return addEnumOptions<E>(section, [](E value) { return detail(value); }, choose);
}
