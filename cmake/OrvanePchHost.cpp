// Compiles a precompiled header that other targets reuse (orvane_pch_host in cmake/OrvaneModule.cmake).
int main()
{
    return 0;
}
