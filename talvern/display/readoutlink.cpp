/*
 * The base setters store positions in the protected members that the base getters read back; the
 * level, loss and reflectance arguments stay unnamed because nothing here uses them.
 */
#include "talvern/display/readoutlink.h"

void CReadOutLink::SetPositionA(int32_t mm, uint16_t)
{
    m_positionA = mm;
}

void CReadOutLink::SetPositionB(int32_t mm, uint16_t)
{
    m_positionB = mm;
}

void CReadOutLink::SetPositions(int32_t mmA, int32_t mmB, uint16_t, uint16_t)
{
    m_positionA = mmA;
    m_positionB = mmB;
}

void CReadOutLink::UpdateLossReadOut(int32_t mm, uint16_t, int16_t, uint32_t)
{
    m_lossPosition = mm;
}

void CReadOutLink::UpdateReturnLoss(int32_t mm, uint16_t, uint16_t)
{
    m_returnLossPosition = mm;
}
