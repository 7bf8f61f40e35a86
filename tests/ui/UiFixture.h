#ifndef QRX2_TEST_UIFIXTURE_H
#define QRX2_TEST_UIFIXTURE_H

// A core with the application object registered the way the start-up code does it, its
// toolbox folder in a scratch folder, and the installer dialog element the driver would make.

#include <gtest/gtest.h>

#include <windows.h>

#include <string>

#include "CoreFixture.h"
#include "QRX2_GUI_ToolboxInstall.h"
#include "SystemAppImp.h"
#include "TempDir.h"

namespace QRX2 {
namespace test {

const char* const InstallerCaption = "OstrelBox2011 Installation - (2011-07-20)";
const char* const LicenseCaption = "Ostrel Software Terms";

class UiTest : public CoreTest {
protected:
    void TearDown() override {
        core->destroy(dialogElement);
        CoreTest::TearDown();
    }

    void startApp() {
        app = new SystemAppImp(core, GetModuleHandleA(nullptr), "", SW_SHOWNORMAL);
        app->init();
        core->setSharedPointer(id_SystemApp, static_cast<Element*>(app));
        app->setToolboxPath(toolbox.path().c_str());
    }

    GUI_ToolboxInstall* makeDialog() {
        dialogElement = core->create(id_GUI_ToolboxInstall);
        EXPECT_NE(dialogElement, nullptr);
        return getElementInterface<GUI_ToolboxInstall>(dialogElement,
                                                       interface_GUI_ToolboxInstall);
    }

    TempDir toolbox;
    SystemAppImp* app = nullptr;
    Element* dialogElement = nullptr;
};

} // namespace test
} // namespace QRX2

#endif
