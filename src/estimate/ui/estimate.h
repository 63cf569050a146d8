#pragma once
// The estimation operations of the prediction panel.

namespace tarvolin::app {

void choseinputfile();
void idw();
void ordkrig();
void valid();
void crossvalid();

}  // namespace tarvolin::app
