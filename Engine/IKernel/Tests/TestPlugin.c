/* A tiny library that the plug-in tests load at run time. */

__attribute__((visibility("default"))) int orvaneTestPluginAdd(int a, int b)
{
    return a + b;
}
