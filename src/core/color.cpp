#include "core/color.h"

const Color Color::alpha{0, 0, 0, 0};
const Color Color::white{255, 255, 255, 255};
const Color Color::black{0, 0, 0, 255};
const Color Color::red{255, 0, 0, 255};
const Color Color::darkRed{128, 0, 0, 255};
const Color Color::green{0, 255, 0, 255};
const Color Color::darkGreen{0, 128, 0, 255};
const Color Color::blue{0, 0, 255, 255};
const Color Color::darkBlue{0, 0, 128, 255};
const Color Color::pink{255, 0, 255, 255};
const Color Color::darkPink{128, 0, 128, 255};
const Color Color::yellow{255, 255, 0, 255};
const Color Color::darkYellow{128, 128, 0, 255};
const Color Color::teal{0, 255, 255, 255};
const Color Color::darkTeal{0, 128, 128, 255};
const Color Color::gray{160, 160, 160, 255};
const Color Color::darkGray{128, 128, 128, 255};
const Color Color::lightGray{192, 192, 192, 255};
const Color Color::orange{255, 140, 0, 255};
