namespace Acme.Lib
{
    using Acme.Core.Models;
    namespace Inner { class X {} }
}
