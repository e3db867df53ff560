#include "workspace/ImageModle.h"

ImageModle::ImageModle() : m_nColorTheme(0) {}
