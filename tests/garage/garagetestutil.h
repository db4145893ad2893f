#ifndef GARAGETESTUTIL_H
#define GARAGETESTUTIL_H

#include "modalwatch.h"
#include "textfit.h"

namespace GarageTest {

using TestSupport::whenModal;
using TextFit::saveScreenshot;

} // namespace GarageTest

#endif // GARAGETESTUTIL_H
