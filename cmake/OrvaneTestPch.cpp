// Compiles the precompiled header that every test program reuses (cmake/OrvaneModule.cmake).
int main()
{
    return 0;
}
