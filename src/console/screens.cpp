/*
 * Holds the fixed texts of the console screens and the functions through which text reaches the
 * console. The screens are built from print, which leaves its text in stdout's buffer; menuLoop
 * flushes before it reads a key. Session text comes through StandardConsole instead, which flushes
 * after each piece.
 */
#include "console/screens.h"

#include <cstdio>

#include "platform/platform.h"

namespace {

const char kDownloadAddress[] = "https://downloads.example.org/vordel-shader-pack/";

}  // namespace

void print(const std::string& text) {
  writeConsole(stdout, text);
}

// Flushes stdout first, so that an error appears after the text printed before it although the two
// streams are buffered apart.
void printError(const std::string& text) {
  std::fflush(stdout);
  writeConsole(stderr, text);
}

// The leading :: picks the free function; without it the method would call itself without end.
void StandardConsole::print(const std::string& text) {
  ::print(text);
  std::fflush(stdout);
}

void StandardConsole::printError(const std::string& text) {
  ::printError(text);
}

void showBanner() {
  print("Cairnholt VORDEL Shader Pack 3D Vision Converter\n");
  print("Duoptix (c) 2026 Tavrin. All rights reserved.\n\n");
  print("Contributors:\n");
  print("Tavrin - Creator of this tool and Ferrowind\n");
  print("Brenwick - For fixing these awesome shaders\n");
  print("Vordel - For creating the shader pack.\n");
  print("\n\n");
}

// The digits here and in the footer are plain text; handleKey and menuLoop in the menu give them
// their meaning and must change with them.
void showMainMenu() {
  clearScreen();
  showBanner();
  print("1. Read Instructions.\n");
  print("2. Convert VORDEL Shader Pack.\n");
  print("3. Quit.\n");
}

// Offers no 2, because handleKey starts a conversion from the main menu only.
void showOptionsFooter() {
  print("Options:\n");
  print("1. Go back to first menu.\n");
  print("3. Quit.\n");
}

void showInstructions() {
  clearScreen();
  showBanner();
  print("Folow these steps to convert the VORDEL Shader Pack to 3D Vision "
        "Compatible Stereo 3D Shaders:\n\n");
  print("1. Download the \"VORDEL Shader Pack\" from: \n");
  print(std::string("\"") + kDownloadAddress + "\"\n\n");
  print("---------------------\n");
  print("WORKS ONLY WITH VORDEL PACK v.10.1. Version 11 is not supported due "
        "to totally different shaders!\n");
  print("---------------------\n\n");
  print("* For Best performance I recommend the Normal Version (not the "
        "ULTRA)\n");
  print("2. Open the .zip archive file and extract(copy) the \"shaders\" "
        "folder.\n");
  print("3. Put the extracted shaders folder NEXT to this application (.exe "
        "file)\n");
  print("4. Run this tool and select the Number 2 Option\n");
  print("5. Once converted create a ZIP archive containing the \"shaders\" "
        "folder.\n");
  print("* Be sure the archive contains the \"shaders\" folder as well NOT "
        "JUST the files from the \"shaders\" FOLDER !!!\n");
  // The percent signs are printed as they stand, since print takes text and not a format.
  print("6. Copy the ZIP archive to \"%APPDATA%\\.cairnholt\\shaderpacks\" "
        "folder. \n");
  print("7. Run the game and from the menu select the new ShaderPack zip file "
        "to use.\n");
  print("8. Enjoy !!!\n\n");
  showOptionsFooter();
}

void showConversionIntro() {
  print("Before starting be sure you have extracted the \"shaders\" folder "
        "from VORDEL Pack and is located in the same folder as this tool.\n\n");
  print("Press any key to start the conversion.\n");
}
