using System;
using static System.Math;
using Alias = Acme.Lib.Thing;
global using Acme.Core;

namespace Acme.App.Web;

public class Program
{
    static void Main() { Console.WriteLine($"{Abs(-1)}"); }
}
