/*
 * Copies a compensation table into plain members and writes it back into another table. Both
 * directions use the same order, in which the y index runs fastest: on a 3 by 3 grid, point (2, 1)
 * is value 7.
 */
#include "printing/PrintJobInputs.h"

#include "geometry/C2DCompTable.h"

#include <cstddef>

void PrintJobInputs::KeepTable(const C2DCompTable& table)
{
    nTableX = table.nX;
    nTableY = table.nY;
    tableRect = {table.dXMin, table.dXMax, table.dYMin, table.dYMax};
    tableValues.clear();
    if (table.pValues == nullptr || nTableX <= 0 || nTableY <= 0)
        return;
    tableValues.assign(table.pValues,
                       table.pValues + static_cast<std::size_t>(nTableX) * static_cast<std::size_t>(nTableY));
}

void PrintJobInputs::RestoreTable(C2DCompTable& table) const
{
    table.SetRowColandBox(nTableX, nTableY, tableRect[0], tableRect[1], tableRect[2], tableRect[3]);
    // The kept values must fill the table's grid exactly; otherwise no point is set and the loops
    // cannot read past the vector.
    if (tableValues.size() != static_cast<std::size_t>(table.nX) * static_cast<std::size_t>(table.nY))
        return;
    for (std::int32_t i = 0; i < nTableX; ++i)
        for (std::int32_t j = 0; j < nTableY; ++j)
            table.SetPoint(tableValues[static_cast<std::size_t>(i * nTableY + j)],
                           static_cast<unsigned int>(i), static_cast<unsigned int>(j));
}
