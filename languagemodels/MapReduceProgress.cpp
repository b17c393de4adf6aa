/*
 * Keeps the current long-meeting notes step and its fraction, emitting each change signal right
 * after its value updates.
 */
#include "languagemodels/MapReduceProgress.h"

void MapReduceProgress::set(const QString& message, double fraction)
{
    m_message = message;
    emit messageChanged();
    m_fraction = fraction;
    emit fractionChanged();
}

void MapReduceProgress::clear()
{
    m_message.reset();
    emit messageChanged();
    m_fraction.reset();
    emit fractionChanged();
}
